#pragma once

#include "workstation/instruments/serialbuffer.h"

#include <QString>
#include <QStringDecoder>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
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
//
// When the port's profile names where a message carries its specimen number (ABHQCQS,
// ABHQCW), a write first hands the number to the specimen check (setSpecimenCheck()), which
// chooses the request it belongs to or refuses the message; the message stays then. Each
// write shows when the message arrived (标签接收时间1, 2), and the number when it had one.
//
// Messages received before the window opened are held apart, never written by a write
// button: a row per port (heldRow()) says how many there are and when the first arrived,
// shows it, and takes it into the open item's fields (按钮取用之前接收1, 2) or sets them all
// aside (按钮搁置之前接收1, 2).
class AnalyserStrip : public QWidget
{
    Q_OBJECT
public:
    AnalyserStrip(Prompter &prompter, QString siteDir, std::array<QLabel *, 2> statusLabels,
                  QWidget *parent = nullptr);
    ~AnalyserStrip() override;

    QPlainTextEdit *receiveBox(int port) const { return m_receiveBoxes[port - 1]; }
    QWidget *heldRow(int port) const { return m_heldRows[port - 1].row; }

    // Opens the ports that "串口配置.ini" switches on (SFQY/QY1, QY2). With SFQY/IMYA 按钮2
    // and port 2's receive box show, and port 2 takes transcripts even when it is not used.
    void start();
    // The item whose result fields are open for writing; none while they are locked, and
    // lockedText says why a write is refused then.
    static constexpr int ShowInterval = 100;

    void setOpenItem(const std::optional<QString> &item, const QString &lockedText)
    {
        m_openItem = item;
        m_lockedText = lockedText;
    }

    // Takes the specimen number of a message about to be written: true when the message
    // may go into the open item (after choosing the number's request); false when it was
    // refused (the check said why). Without a check every number is refused.
    using SpecimenCheck = std::function<bool(const QString &number)>;
    void setSpecimenCheck(SpecimenCheck check) { m_specimenCheck = std::move(check); }

signals:
    // A message was written: the values for the result fields 1 … 15.
    void valuesWritten(const SerialValues &values);

private:
    void update(int port);
    void updateHeld(int port);
    // Received bytes are shown at most every ShowInterval ms, added at the end of the
    // receive box; a write, which takes bytes from the front, shows the buffer afresh.
    void received(int port, const QByteArray &bytes);
    void showReceived();
    void showBuffer(int port);
    // A write button (held: 取用): the message's values into the open item's fields.
    void write(int port, bool held);
    void setHeldAside(int port);
    void loadTranscript();

    Prompter &m_prompter;
    QString m_siteDir;
    std::optional<QString> m_openItem;
    QString m_lockedText;
    std::array<std::unique_ptr<SerialReceiver>, 2> m_receivers;
    std::array<QLabel *, 2> m_statusLabels;
    std::array<QPushButton *, 2> m_writeButtons{};
    std::array<QPlainTextEdit *, 2> m_receiveBoxes{};
    std::array<QByteArray, 2> m_unshown;
    std::array<QStringDecoder, 2> m_decoders{QStringDecoder("GBK"), QStringDecoder("GBK")};
    QTimer m_showTimer;
    struct HeldRow
    {
        QWidget *row = nullptr;
        QLabel *label = nullptr;
        QLineEdit *first = nullptr;
    };
    std::array<HeldRow, 2> m_heldRows{};
    QPushButton *m_loadButton = nullptr;
    std::array<QLabel *, 2> m_arrivalLabels{};
    SpecimenCheck m_specimenCheck;
};

} // namespace exam
