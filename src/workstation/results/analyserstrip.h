#pragma once

#include "workstation/instruments/serialbuffer.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace exam {

class Prompter;
class SerialReceiver;

// The analysers of the laboratory panel: the two serial ports of "串口配置.ini", each with
// its receiver (journal, receive buffer, pending count) and its write button. This widget
// is the row of the write buttons 按钮写结果1 and 按钮写结果2 and of 按钮2, which loads a
// transcript into port 2's buffer. It drives the status labels 透明标签串口状态1 and 2 that
// the window shows in its caption strip, and makes the receive boxes 编辑框_连续接收 and
// 编辑框_连续接收2 that the panel places below its rows.
//
// A write button fills the result fields of the item that is open (setOpenItem()): the
// message's values come out through valuesWritten(); while no item is open the write is
// refused and the message stays for the request it belongs to.
class AnalyserStrip : public QWidget
{
    Q_OBJECT
public:
    AnalyserStrip(Prompter &prompter, QString siteDir, std::array<QLabel *, 2> statusLabels,
                  QWidget *parent = nullptr);
    ~AnalyserStrip() override;

    QPlainTextEdit *receiveBox(int port) const { return m_receiveBoxes[port - 1]; }

    // Opens the ports that "串口配置.ini" switches on (SFQY/QY1, QY2). With SFQY/IMYA 按钮2
    // and port 2's receive box show, and port 2 takes transcripts even when it is not used.
    void start();
    // The item whose result fields are open for writing; none while they are locked.
    void setOpenItem(const std::optional<QString> &item) { m_openItem = item; }

signals:
    // A message was written: the values for the result fields 1 … 15.
    void valuesWritten(const SerialValues &values);

private:
    void update(int port);
    void write(int port);
    void loadTranscript();

    Prompter &m_prompter;
    QString m_siteDir;
    std::optional<QString> m_openItem;
    std::array<std::unique_ptr<SerialReceiver>, 2> m_receivers;
    std::array<QLabel *, 2> m_statusLabels;
    std::array<QPushButton *, 2> m_writeButtons{};
    std::array<QPlainTextEdit *, 2> m_receiveBoxes{};
    QPushButton *m_loadButton = nullptr;
};

} // namespace exam
