#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/instruments/serialbytelog.h"
#include "workstation/instruments/serialprofile.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSerialPort;

namespace exam {

// 检验串口设置: the profiles of both analyser ports side by side, as "串口配置.ini" keeps
// them, the named profiles of 串口对比表, and a test of each port with the bytes it
// receives and a trial extraction on captured text.
class SerialProfileWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SerialProfileWindow(const WorkstationContext &context, QWidget *parent = nullptr);
    ~SerialProfileWindow() override;

    // Where the profiles are kept: "串口配置.ini" in the site folder.
    QString configPath() const;

    // Lines the byte log keeps; older ones scroll away, the count goes on.
    static constexpr int ByteLogLines = 2000;

private:
    // The controls of one port's group box.
    struct PortPanel
    {
        int port = 1;
        QGroupBox *box = nullptr;
        QComboBox *title = nullptr;
        QComboBox *item = nullptr;
        QComboBox *portName = nullptr;
        QComboBox *baudRate = nullptr;
        QComboBox *dataBits = nullptr;
        QComboBox *stopBits = nullptr;
        QComboBox *parityCheck = nullptr;
        QComboBox *parityScheme = nullptr;
        QComboBox *startOffset = nullptr;
        QLineEdit *valueLength = nullptr;
        std::array<QLabel *, SerialProfile::SubItems> subItemLabels{};
        std::array<QLineEdit *, SerialProfile::SubItems> keys{};
        std::array<QLineEdit *, SerialProfile::SubItems> starts{};
        std::array<QLineEdit *, SerialProfile::SubItems> decimals{};
        QLineEdit *specimenStart = nullptr;
        QLineEdit *specimenLength = nullptr;
        QLineEdit *endCharacter = nullptr;
        QRadioButton *uniformStart = nullptr;
        QRadioButton *perItemStart = nullptr;
        QCheckBox *enabled = nullptr;
        QPushButton *testPort = nullptr;
        QPushButton *closePort = nullptr;
        QPushButton *testReceive = nullptr;
        QLabel *status = nullptr;
        QPushButton *writeTable = nullptr;
        QSerialPort *serial = nullptr;
    };

    void buildUi();
    void buildPortPanel(PortPanel &panel);
    void buildTestPanel();
    void fillLists();
    void loadConfig();

    // The profile the port's controls show. An end character that cannot be stored (not
    // in GBK) is left out, and endError says so.
    SerialProfile profileOf(const PortPanel &panel, QString *endError = nullptr) const;
    void showProfile(PortPanel &panel, const SerialProfile &profile);
    void showSubItemNames(PortPanel &panel);
    void chooseStartMode(PortPanel &panel, bool uniform);

    void titleChosen(PortPanel &panel);
    void writeTable(PortPanel &panel);
    void saveConfig();
    void openTestPort(PortPanel &panel);
    void closeTestPort(PortPanel &panel);
    void setPortState(PortPanel &panel, bool open);
    void bytesArrived(PortPanel &panel);
    void showPending();

    void showTestPanel(const PortPanel &panel);
    void runTrial();
    void loadText();
    void saveText();
    void setReceivedText(const QString &text);

    WorkstationContext m_ctx;
    std::array<PortPanel, 2> m_ports;
    SerialByteLog m_byteLog;
    // The received text with its line ends as they came: the box shows "\r\n" and a lone
    // "\r" as one line break, and the byte positions of a trial count them.
    QString m_received;
    bool m_showingReceived = false;
    // Received and not yet in the boxes: the text, and the bytes for the log with the
    // number of the first.
    QString m_pendingText;
    QByteArray m_pendingBytes;
    qint64 m_pendingFirst = 0;
    QTimer m_showTimer;

    QGroupBox *m_testPanel = nullptr;
    QPlainTextEdit *m_receivedBox = nullptr; // 编辑框_测试接收数据
    QPlainTextEdit *m_byteLogBox = nullptr;  // 编辑框32
    QPlainTextEdit *m_stepLog = nullptr;     // 编辑框31
    QLineEdit *m_testKey = nullptr;
    QLineEdit *m_testStart = nullptr;
    QLineEdit *m_testLength = nullptr;
    QLineEdit *m_testDecimals = nullptr;
    QLineEdit *m_testResult = nullptr;
};

} // namespace exam
