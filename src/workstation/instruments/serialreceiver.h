#pragma once

#include "workstation/instruments/serialbuffer.h"
#include "workstation/instruments/serialjournal.h"
#include "workstation/instruments/serialprofile.h"

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

namespace exam {

// One port of the result entry window: opens the port with the profile of
// "串口配置.ini", journals every byte before it reaches the receive buffer, and writes one
// message at a time into the result fields' values. What the journal holds unconsumed
// from an earlier window (closed, crashed, power cut) is in the buffer again at start().
class SerialReceiver : public QObject
{
    Q_OBJECT
public:
    // port: 1 or 2. configPath: "串口配置.ini"; journalDir: SerialJournal::defaultDir().
    SerialReceiver(int port, QString configPath, QString journalDir, QObject *parent = nullptr);
    ~SerialReceiver() override;

    // Reads the profile, restores the unconsumed bytes and opens the port. Returns whether
    // the port opened; the restored bytes are in the buffer either way.
    bool start();
    void stop();

    int port() const { return m_portNumber; }
    bool isOpen() const { return m_serial.isOpen(); }
    // "COM1-血常规打开成功！" when open, "串口1打开未成功" / "串口2打开未成功！" when not.
    QString statusText() const { return m_status; }
    QString portError() const { return m_portError; }
    // Why the journal does not keep the bytes (empty while it does).
    QString journalError() const { return m_journalError; }

    const SerialBuffer &buffer() const { return m_buffer; }
    QString bufferText() const;
    // Whether the write button shows: a message waits, and the port opened at start() or
    // text was loaded. A port that did not open keeps it hidden, whatever the journal
    // restored.
    bool writeAvailable() const { return m_offersWrite && m_buffer.writeAvailable(); }
    QString writeCaption() const { return m_buffer.caption(); }
    int pendingCount() const { return m_buffer.pendingCount(); }

    // The write button: reads the profile afresh and writes the first message for the item
    // the window shows (see SerialBuffer::write).
    SerialWrite write(const QString &windowItem);
    // Text loaded from a file into the buffer (port 2's "按钮2").
    void loadText(const QByteArray &bytes);

    // Delay between received bytes reaching the day file and their sync to the disk.
    static constexpr int SyncDelayMs = 200;

signals:
    // The bytes are journaled and in the buffer.
    void bytesReceived(const QByteArray &bytes);
    // The pending count, the caption or whether the write is available changed.
    void writeStateChanged();
    // The port closed by itself (unplugged) or the journal stopped keeping bytes.
    void statusChanged();

private:
    void readBytes();
    void journal(const QByteArray &bytes);
    // The journal failed: its reason is kept, logged and shown.
    void journalFailed();
    void portFailed(QSerialPort::SerialPortError error);

    int m_portNumber;
    QString m_configPath;
    SerialJournal m_journal;
    QSerialPort m_serial;
    SerialBuffer m_buffer;
    QTimer m_syncTimer;
    QString m_status;
    QString m_portError;
    QString m_journalError;
    bool m_offersWrite = false;
};

} // namespace exam
