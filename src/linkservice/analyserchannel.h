#pragma once

#include "analysers/analyserstore.h"
#include "common/errorstate.h"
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

#include <functional>
#include <memory>

namespace exam {

// One analyser's link in examlink: its connection (a serial port, a TCP server the
// analyser connects to, or a TCP connection to the analyser), its journal and its
// conversation (AnalyserSession). It never waits for the database: what is stored and
// looked up goes through the handover, and the answers come back later.
//
// Every byte received is in the journal before the session takes it, and so before
// anything is acknowledged; a message is on the disk (synced) before the bytes that
// complete it are acknowledged. Messages are handed over in order, each with the journal
// position after it; the journal is consumed only up to where the link had nothing half
// received and nothing handed over waits to be stored. At start the journal's unconsumed
// bytes are replayed: the messages that end after the stored position are handed over
// again, nothing twice. Host queries are answered when the lookup comes back.
//
// A lost connection (a serial port unplugged, a TCP connection dropped) is opened again by
// itself; when too many messages wait to be stored the link stops reading, so that the
// analyser holds the rest.
class AnalyserChannel : public QObject, public ErrorState
{
    Q_OBJECT
public:
    struct Handover
    {
        std::function<void(const ReceivedMessage &, qint64 end)> store;
        std::function<void(const AnalyserMessage &query)> lookUp;
    };

    AnalyserChannel(AnalyserConfig config, const QString &journalDir, Handover handover,
                    QObject *parent = nullptr);
    ~AnalyserChannel() override;

    // Opens the journal, hands over what it holds unstored (messages ending after
    // position, where the analyser's messages are stored up to), and opens the connection.
    // False when the journal cannot be opened (errorString()); the connection is tried
    // again and again by itself.
    bool start(const QString &position);
    const AnalyserConfig &config() const { return m_config; }
    bool isConnected() const;

    // The messages that end at or before `end` are stored.
    void stored(qint64 end);
    // The lookup of a host query came back.
    void answer(const AnalyserMessage &query, const QList<Astm::QueryAnswer> &found);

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
    void consumeJournal();
    void write(const QByteArray &bytes);
    void armTimer();
    qint64 now() const { return m_clock.elapsed(); }
    QString label() const;

    AnalyserConfig m_config;
    Handover m_handover;
    SerialJournal m_journal;
    AnalyserSession m_session;
    QElapsedTimer m_clock;
    QTimer m_protocolTimer;
    QTimer m_reconnectTimer;
    // A serial device that goes away does not always say so (a pseudo terminal whose other
    // end closed, an adapter pulled out): the device the port's name leads to is checked.
    QTimer m_serialWatch;
    QString m_serialDevice;
    int m_reconnectDelay = ReconnectFirstMs;
    std::unique_ptr<QSerialPort> m_serial;
    std::unique_ptr<QTcpServer> m_server;
    QPointer<QTcpSocket> m_socket;
    QPointer<QIODevice> m_device;
    QList<qint64> m_waiting;      // the ends of the messages handed over and not yet stored
    qint64 m_consumed = 0;        // stream offset up to which the journal is consumed
    qint64 m_stored = 0;          // messages ending at or before this offset are stored
    bool m_journalFailed = false; // nothing more is acknowledged
};

} // namespace exam
