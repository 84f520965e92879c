#pragma once

#include "analysers/analyserstore.h"
#include "link/analysersession.h"
#include "workstation/instruments/serialjournal.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace exam {

// One analyser's link in examlink: its connection (a serial port, a TCP server the
// analyser connects to, or a TCP connection to the analyser), its journal and its
// conversation (AnalyserSession).
//
// Every byte received is in the journal, on the disk, before the session takes it (and
// so before anything is acknowledged). Messages are stored in order through the store,
// each with the journal position after it; the journal is consumed only up to where the
// link had nothing half received and nothing waits to be stored. At start the journal's
// unconsumed bytes are replayed: the messages the database does not hold yet (they end
// after its stored position) are stored, nothing twice. Host queries are answered from
// the requests.
//
// A lost connection (a serial port unplugged, a TCP connection dropped) is opened again
// by itself; while the database cannot store, messages wait in order, and when too many
// wait the link stops reading, so that the analyser holds the rest.
class AnalyserChannel : public QObject
{
    Q_OBJECT
public:
    AnalyserChannel(AnalyserConfig config, const QString &journalDir, AnalyserStore &store,
                    QObject *parent = nullptr);
    ~AnalyserChannel() override;

    // Opens the journal, stores what it holds unstored, and opens the connection. False
    // when the journal cannot be opened (errorString()); the connection is tried again
    // and again by itself.
    bool start();
    const AnalyserConfig &config() const { return m_config; }
    QString errorString() const { return m_error; }
    bool isConnected() const;
    qsizetype waiting() const { return m_pending.size(); }

    // Stores the messages that wait (the service calls it when the database is back).
    void storePending();

    static constexpr int ReconnectFirstMs = 1000;
    static constexpr int ReconnectMaxMs = 30'000;
    static constexpr int MaxWaiting = 1000;
    static constexpr int SerialWatchMs = 2000;

signals:
    // The journal stopped keeping bytes: the link is closed; the service starts it anew.
    void broken();

private:
    void open();
    void openSerial();
    void openListening();
    void openConnecting();
    void adopt(QIODevice *device);
    void lost(const QString &why);
    void reconnectLater();
    void read();
    void take(const AnalyserMessage &message);
    void write(const QByteArray &bytes);
    void armTimer();
    qint64 now() const { return m_clock.elapsed(); }
    QString label() const;

    AnalyserConfig m_config;
    AnalyserStore &m_store;
    SerialJournal m_journal;
    AnalyserSession m_session;
    QElapsedTimer m_clock;
    QTimer m_protocolTimer;
    QTimer m_reconnectTimer;
    QTimer m_storeTimer;
    // A serial device that goes away does not always say so (a pseudo terminal whose other
    // end closed, an adapter pulled out): the device the port's name leads to is checked.
    QTimer m_serialWatch;
    QString m_serialDevice;
    int m_reconnectDelay = ReconnectFirstMs;
    std::unique_ptr<QSerialPort> m_serial;
    std::unique_ptr<QTcpServer> m_server;
    QPointer<QTcpSocket> m_socket;
    QPointer<QIODevice> m_device;
    QList<AnalyserMessage> m_pending;
    qint64 m_consumed = 0; // stream offset up to which the journal is consumed
    qint64 m_stored = 0;   // messages ending at or before this offset are stored already
    bool m_storeFailing = false;
    bool m_storing = false;
    QString m_error;
};

} // namespace exam
