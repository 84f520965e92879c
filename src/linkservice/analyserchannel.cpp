/*
 * Drives one analyser's link. It opens the configured serial port, TCP server or TCP connection,
 * writes every byte read to the journal and feeds it to the AnalyserSession, then hands the
 * session's complete messages to the Handover to be stored or looked up. The session calls back
 * through the three handlers set in the constructor: bytes to write, messages to take and notes to
 * log. stored() removes entries from the list of waiting message ends, and only when that list is
 * empty does consumeJournal() let the journal drop bytes up to the session's restart point. lost()
 * tears the device down and schedules open() again after a doubling delay, except that a listening
 * server keeps listening.
 */
#include "linkservice/analyserchannel.h"

#include "common/logging.h"
#include "workstation/instruments/serialline.h"
#include "workstation/instruments/serialprofile.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QScopedValueRollback>

using namespace Qt::StringLiterals;

namespace exam {

AnalyserChannel::AnalyserChannel(AnalyserConfig config, const QString &journalDir,
                                 Handover handover, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_handover(std::move(handover))
    , m_journal(journalDir, m_config.name)
    , m_session(m_config.linkSettings())
{
    // The session never touches the device itself: what it sends goes through write(), complete
    // messages go through take(), and its notes are logged here with the channel's label.
    m_session.setHandlers({
        [this](const QByteArray &bytes) { write(bytes); },
        [this](const AnalyserMessage &message) { take(message); },
        [this](const LinkNote &note) {
            // Notes raised while start() replays the journal are marked as coming from the
            // journal, not from the live link.
            const QString text = m_session.isReplaying() ? u"journal: "_s + note.text : note.text;
            if (note.warning)
                qCWarning(lcLink).noquote() << label() << text;
            else
                qCInfo(lcLink).noquote() << label() << text;
        },
    });
    m_protocolTimer.setSingleShot(true);
    // On a protocol deadline the session is advanced to the current time, the next deadline is
    // armed, and the journal is consumed in case the timeout moved the restart point.
    connect(&m_protocolTimer, &QTimer::timeout, this, [this] {
        m_session.advance(now());
        armTimer();
        consumeJournal();
    });
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &AnalyserChannel::open);
    connect(&m_serialWatch, &QTimer::timeout, this, [this] {
        // Compares the canonical path the port name leads to now with the one recorded at open;
        // any change, including the device vanishing, counts as a lost connection.
        if (QFileInfo(SerialLine::deviceFor(m_config.port)).canonicalFilePath() != m_serialDevice)
            lost(u"the serial port went away"_s);
    });
}

AnalyserChannel::~AnalyserChannel()
{
    // The device's signals are cut from this object first, so nothing it emits while closing calls
    // back into a channel being destroyed.
    if (m_device)
        m_device->disconnect(this);
    if (m_socket)
        m_socket->abort();
}

QString AnalyserChannel::label() const
{
    return u"analyser %1:"_s.arg(m_config.name);
}

bool AnalyserChannel::isConnected() const
{
    return m_device && m_device->isOpen();
}

bool AnalyserChannel::start(const QString &position)
{
    // The clock starts before the replay, because every receive() and deadline is stamped with
    // now().
    m_clock.start();
    QByteArray unconsumed;
    if (!m_journal.open(&unconsumed))
        return fail(m_journal.errorString());
    // Messages ending at or before this offset were stored before the program stopped; take()
    // skips them during the replay, so none is handed over twice.
    m_stored = m_journal.unconsumedBefore(SerialJournal::Position::fromString(position));
    if (!unconsumed.isEmpty()) {
        qCInfo(lcLink).noquote() << label() << "reading" << unconsumed.size()
                                 << "bytes back from the journal";
        m_session.setReplaying(true);
        // The unconsumed bytes go through the session again as if just received, so the messages
        // they complete reach take() and are handed over anew; journal syncs and lookups are
        // skipped while replaying.
        m_session.receive(unconsumed, now());
        m_session.reset(); // what was half received when the program stopped is gone
        m_session.setReplaying(false);
    }
    // Consumes nothing when the replay left messages waiting to be stored; stored() consumes them
    // later.
    consumeJournal();
    open();
    return true;
}

void AnalyserChannel::open()
{
    switch (m_config.connection) {
    case AnalyserConfig::Connection::Serial:
        openSerial();
        break;
    case AnalyserConfig::Connection::TcpListen:
        openListening();
        break;
    case AnalyserConfig::Connection::TcpConnect:
        openConnecting();
        break;
    }
}

void AnalyserChannel::openSerial()
{
    SerialProfile line;
    line.portName = m_config.port;
    line.baudRate = QString::number(m_config.baudRate);
    line.dataBits = QString::number(m_config.dataBits);
    line.stopBits = m_config.stopBits;
    line.parityScheme = m_config.parity;
    m_serial = std::make_unique<QSerialPort>();
    QString why;
    if (!SerialLine::open(*m_serial, line, &why, QIODevice::ReadWrite)) {
        // The warning is logged only while the delay still has its first value, so a port that
        // stays missing is reported once, not on every attempt.
        if (m_reconnectDelay == ReconnectFirstMs)
            qCWarning(lcLink).noquote()
                << label() << "cannot open" << m_config.port << why << "; trying again";
        m_serial.reset();
        reconnectLater();
        return;
    }
    // Recorded for the serial watch, which compares against it every SerialWatchMs.
    m_serialDevice = QFileInfo(SerialLine::deviceFor(m_config.port)).canonicalFilePath();
    m_serialWatch.start(SerialWatchMs);
    QSerialPort *port = m_serial.get();
    // Only errors that mean the port is gone end the link. The queued call runs after the signal
    // returns, so the port is not closed and released inside its own signal, and it does nothing
    // if another port has replaced this one by then.
    connect(port, &QSerialPort::errorOccurred, this, [this, port](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError ||
            e == QSerialPort::PermissionError)
            QMetaObject::invokeMethod(
                this,
                [this, port] {
                    if (m_serial.get() == port)
                        lost(u"the serial port went away"_s);
                },
                Qt::QueuedConnection);
    });
    adopt(port);
}

void AnalyserChannel::openListening()
{
    m_server = std::make_unique<QTcpServer>();
    const QHostAddress address =
        m_config.host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(m_config.host);
    if (!m_server->listen(address, quint16(m_config.tcpPort))) {
        if (m_reconnectDelay == ReconnectFirstMs)
            qCWarning(lcLink).noquote() << label() << "cannot listen on" << m_config.address()
                                        << m_server->errorString() << "; trying again";
        m_server.reset();
        reconnectLater();
        return;
    }
    qCInfo(lcLink).noquote() << label() << "listening on" << m_config.address();
    // The delay is reset once listening works, so a later failure is logged again.
    m_reconnectDelay = ReconnectFirstMs;
    connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
        // Every pending connection is taken; each new one drops the current socket and the
        // session's state, so the newest connection is the one kept.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            if (m_socket) {
                qCInfo(lcLink).noquote() << label() << "a new connection replaces the one before";
                lost(u"replaced"_s);
            }
            m_socket = socket;
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (m_socket == socket)
                    lost(u"the analyser closed the connection"_s);
            });
            adopt(socket);
        }
    });
}

void AnalyserChannel::openConnecting()
{
    // The socket is a child of this channel; lost() releases it with deleteLater().
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        m_reconnectDelay = ReconnectFirstMs;
        adopt(socket);
    });
    // Both a failed attempt and a closed connection end here. The message depends on whether
    // adopt() ran: before connected() there is no device, so the failure is one to connect. The
    // check ignores a socket that is no longer the current one.
    const auto gone = [this, socket] {
        if (m_socket == socket)
            lost(m_device ? u"the connection closed"_s
                          : u"cannot connect: "_s + socket->errorString());
    };
    connect(socket, &QTcpSocket::disconnected, this, gone);
    connect(socket, &QTcpSocket::errorOccurred, this, gone);
    socket->connectToHost(m_config.host, quint16(m_config.tcpPort));
}

void AnalyserChannel::adopt(QIODevice *device)
{
    m_device = device;
    qCInfo(lcLink).noquote() << label() << "connected:" << m_config.address();
    connect(device, &QIODevice::readyRead, this, &AnalyserChannel::read);
    // Reads at once, since bytes may already wait in the device before readyRead is connected.
    read();
}

void AnalyserChannel::lost(const QString &why)
{
    // Attempts that keep failing are logged once.
    if (m_device || m_reconnectDelay == ReconnectFirstMs)
        qCInfo(lcLink).noquote() << label() << why;
    if (m_device)
        m_device->disconnect(this);
    m_device = nullptr;
    // The session's half-received state belongs to the old connection and is dropped.
    m_session.reset();
    armTimer();
    consumeJournal();
    switch (m_config.connection) {
    case AnalyserConfig::Connection::Serial:
        m_serialWatch.stop();
        if (m_serial) {
            m_serial->close();
            // Released from the unique_ptr and deleted later, because lost() may run from read(),
            // a slot on the port's own readyRead.
            m_serial.release()->deleteLater();
        }
        reconnectLater();
        break;
    case AnalyserConfig::Connection::TcpListen:
        // The server keeps listening for the analyser to connect again.
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
        }
        m_socket = nullptr;
        break;
    case AnalyserConfig::Connection::TcpConnect:
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
        }
        m_socket = nullptr;
        reconnectLater();
        break;
    }
}

void AnalyserChannel::reconnectLater()
{
    // Each call waits the current delay and doubles the next one, up to ReconnectMaxMs: 1000,
    // 2000, 4000, 8000 and 16000 ms, then 30000 ms for every later attempt.
    m_reconnectTimer.start(m_reconnectDelay);
    m_reconnectDelay = std::min(m_reconnectDelay * 2, ReconnectMaxMs);
}

void AnalyserChannel::read()
{
    // Too many messages wait for the database: what arrives stays unread, unacknowledged.
    if (!m_device || m_waiting.size() >= MaxWaiting)
        return;
    // Bytes left unread while the list is full are picked up by stored(), which calls read() again
    // once there is room.
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return;
    // Nothing that the journal does not keep reaches the session, so nothing of it is
    // acknowledged.
    if (m_journal.append(bytes)) {
        m_session.receive(bytes, now());
    } else {
        fail(m_journal.errorString());
        m_journalFailed = true;
    }
    // This is also true when take(), called by the session during receive(), failed to sync the
    // journal. The link then closes, the reconnect timer that lost() started is stopped, and
    // broken() lets the service drop this channel.
    if (m_journalFailed) {
        qCCritical(lcLink).noquote()
            << label() << "the journal cannot keep what arrives:" << errorString();
        lost(u"the link stops until the journal works"_s);
        m_reconnectTimer.stop();
        emit broken();
        return;
    }
    armTimer();
    consumeJournal();
}

void AnalyserChannel::take(const AnalyserMessage &message)
{
    // The message is on the disk before the bytes that complete it are acknowledged. (The
    // bytes of messages under way are in the journal file, safe from a killed process;
    // the disk sync waits for the message's end.)
    if (m_journalFailed)
        return;
    // Sync is skipped while replaying, because those bytes come from the journal itself.
    if (!m_session.isReplaying() && !m_journal.sync()) {
        fail(m_journal.errorString());
        m_journalFailed = true;
        return;
    }
    if (message.end <= m_stored)
        return; // stored before the program stopped
    if (message.isRefused())
        qCWarning(lcLink).noquote() << label() << "message refused:" << message.error;
    else
        qCInfo(lcLink).noquote() << label() << "message with" << message.results.size()
                                 << "results and" << message.queries.size() << "queries";
    for (const QString &warning : message.warnings)
        qCWarning(lcLink).noquote() << label() << warning;
    // Queries seen during the replay are not looked up; only a live query gets an answer through
    // answer().
    if (!message.queries.isEmpty() && !m_session.isReplaying())
        m_handover.lookUp(message);
    // The end stays in m_waiting until stored() reports it, which keeps the journal from being
    // consumed past it.
    m_waiting << message.end;
    // The journal position is relative to what has been consumed: with m_consumed at 100 and a
    // message ending at offset 250, the position after 150 journal bytes is handed over.
    m_handover.store(
        {m_config.name, message, m_journal.positionAfter(message.end - m_consumed).toString()},
        message.end);
}

void AnalyserChannel::answer(const AnalyserMessage &query, const QList<Astm::QueryAnswer> &found)
{
    m_session.answer(query, found, now());
    armTimer();
    qCInfo(lcLink).noquote() << label() << "host query answered:" << found.size() << "of"
                             << query.queries.size() << "specimens known";
}

void AnalyserChannel::stored(qint64 end)
{
    // Taken before the list shrinks: read() refused to read while the list was full, and readyRead
    // may not come again for bytes already in the device.
    const bool wasFull = m_waiting.size() >= MaxWaiting;
    m_stored = std::max(m_stored, end);
    // Messages are stored in order, so every waiting end up to `end` is stored too.
    m_waiting.removeIf([end](qint64 e) { return e <= end; });
    consumeJournal();
    if (wasFull && m_device)
        read();
}

void AnalyserChannel::consumeJournal()
{
    // Nothing waits: the journal is consumed up to where nothing was half received.
    if (!m_waiting.isEmpty())
        return;
    // With 0 consumed and a restart point of 400, 400 bytes are consumed and m_consumed becomes
    // 400; a restart point at or below m_consumed consumes nothing.
    const qint64 restart = m_session.restartPoint();
    if (restart <= m_consumed)
        return;
    // On failure m_consumed stays where it is, so the same bytes are tried again on the next call.
    if (m_journal.consume(restart - m_consumed))
        m_consumed = restart;
    else
        qCWarning(lcLink).noquote() << label() << m_journal.errorString();
}

void AnalyserChannel::write(const QByteArray &bytes)
{
    // Nothing is written once the journal has failed, so no bytes it did not keep are
    // acknowledged.
    if (!m_device || !m_device->isOpen() || m_journalFailed)
        return;
    m_device->write(bytes);
    // Out now, before the database is asked anything: an acknowledgement never waits for it.
    if (auto *socket = qobject_cast<QAbstractSocket *>(m_device.data()))
        socket->flush();
    else if (m_serial)
        m_serial->flush();
}

void AnalyserChannel::armTimer()
{
    // A negative deadline means none is pending. Otherwise the wait is clamped between 0 and one
    // hour: a deadline already past fires at once, and one further off fires after an hour, when
    // advance() and armTimer() set it again. With a deadline of 5000 and now at 4200, the timer
    // waits 800 ms.
    const qint64 deadline = m_session.nextDeadline();
    if (deadline < 0)
        m_protocolTimer.stop();
    else
        m_protocolTimer.start(int(std::clamp<qint64>(deadline - now(), 0, 3'600'000)));
}

} // namespace exam
