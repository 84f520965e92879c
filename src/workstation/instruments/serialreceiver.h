#pragma once

#include "workstation/instruments/serialbuffer.h"
#include "workstation/instruments/serialheld.h"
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
// from an earlier window (closed, crashed, power cut) is never offered as just received:
// start() holds its whole messages apart (SerialHeldMessages) and sets a partial last one
// aside, and the receive buffer starts empty.
class SerialReceiver : public QObject
{
    Q_OBJECT
public:
    // port: 1 or 2. configPath: "串口配置.ini"; journalDir: SerialJournal::defaultDir().
    SerialReceiver(int port, QString configPath, QString journalDir, QObject *parent = nullptr);
    ~SerialReceiver() override;

    // Reads the profile, holds the unconsumed messages and opens the port. Returns whether
    // the port opened; the messages are held either way.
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

    // The profile as "串口配置.ini" holds it now.
    SerialProfile profile() const;

    // The write button: reads the profile afresh and writes the first message for the item
    // the window shows (see SerialBuffer::write); arrived tells when its last byte came.
    SerialWrite write(const QString &windowItem);
    // Text loaded from a file into the buffer (port 2's "按钮2"). It is not received: the
    // journal does not keep it, and a window opened later does not offer it again.
    void loadText(const QByteArray &bytes);

    // The messages received before start(), oldest first.
    const QList<HeldMessage> &heldMessages() const { return m_held.messages(); }
    // Writes the oldest held message for the window's item as write() does; written, it is
    // held no more.
    SerialWrite takeHeld(const QString &windowItem);
    // No held message is offered any more (the journal's day files keep their bytes).
    void setHeldAside();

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
    // Appends to the journal; false when it does not keep the bytes.
    bool journal(const QByteArray &bytes);
    void holdRestored(const QByteArray &restored, const QByteArray &endMark);
    // The journal or the held messages failed: the reason is kept, logged and shown, and
    // the journal takes nothing more.
    void journalFailed(const QString &error);
    void portFailed(QSerialPort::SerialPortError error);

    int m_portNumber;
    QString m_configPath;
    SerialJournal m_journal;
    SerialHeldMessages m_held;
    // The buffer's bytes in runs, in order: whether the journal keeps them (loaded text
    // and bytes past a journal failure it does not).
    struct Run
    {
        qsizetype length = 0;
        bool journaled = false;
        QDateTime arrived;
    };
    QList<Run> m_runs;
    QSerialPort m_serial;
    SerialBuffer m_buffer;
    QTimer m_syncTimer;
    QString m_status;
    QString m_portError;
    QString m_journalError;
    bool m_offersWrite = false;
};

} // namespace exam
