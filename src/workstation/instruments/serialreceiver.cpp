/*
 * Receives one analyser port, keeps its bytes in a journal on disk, and turns them into writes of
 * messages. start reloads the port's profile from the config file, moves whole messages the
 * journal kept from before into the held store, then opens the port. readBytes feeds each read to
 * the buffer and the journal and records a run of its size, whether it was journaled and when it
 * came. write takes a message from the buffer and walks the runs oldest first to learn how many
 * journaled bytes to consume and when the message arrived. takeHeld writes held messages one at a
 * time, oldest first.
 */
#include "workstation/instruments/serialreceiver.h"

#include "common/gbk.h"
#include "common/inifile.h"
#include "common/logging.h"
#include "workstation/instruments/serialline.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

SerialReceiver::SerialReceiver(int port, QString configPath, QString journalDir, QObject *parent)
    : QObject(parent)
    , m_portNumber(port)
    , m_configPath(std::move(configPath))
    , m_journal(journalDir, u"串口%1"_s.arg(port))
    , m_held(QDir(journalDir).filePath(u"串口%1.held"_s.arg(port)))
{
    // Single-shot and started only when idle, so a burst of reads gets one background sync
    // SyncDelayMs after its first append rather than one per read.
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(SyncDelayMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        if (!m_journal.syncInBackground())
            journalFailed(m_journal.errorString());
    });
    connect(&m_serial, &QSerialPort::readyRead, this, &SerialReceiver::readBytes);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &SerialReceiver::portFailed);
}

SerialReceiver::~SerialReceiver()
{
    stop();
}

bool SerialReceiver::start()
{
    // Closes port, timer and journal first, so start can be called again on a running receiver.
    stop();
    const IniFile ini(m_configPath);
    const SerialConfig config = SerialConfig::load(ini);
    // Port numbers start at 1 and the array at 0: port 1 reads ports[0].
    const SerialProfile &profile = config.ports[m_portNumber - 1];
    m_buffer = SerialBuffer(profile.endMark(), profile.itemPrefix());
    // The runs describe the old buffer's bytes; the new buffer starts empty, so they go too.
    m_runs.clear();

    m_journal.setKeepDays(config.keepJournalDays());
    m_journalError.clear();
    QByteArray restored;
    // A journal that fails to open only records the error; the port is still opened below.
    if (m_journal.open(&restored))
        holdRestored(restored, profile.endMark());
    else
        journalFailed(m_journal.errorString());

    m_portError.clear();
    m_offersWrite = SerialLine::open(m_serial, profile, &m_portError);
    if (m_offersWrite) {
        m_status = profile.portName + u'-' + profile.itemPrefix() + u"打开成功！"_s;
        qCInfo(lcSerial).noquote() << u"串口%1: %2 opened at %3 baud"_s.arg(m_portNumber)
                                          .arg(profile.portName, profile.baudRate);
    } else {
        m_status = m_portNumber == 1 ? u"串口1打开未成功"_s : u"串口2打开未成功！"_s;
        qCWarning(lcSerial).noquote()
            << u"串口%1: %2 not opened: %3"_s.arg(m_portNumber).arg(profile.portName, m_portError);
    }
    emit writeStateChanged();
    return m_serial.isOpen();
}

void SerialReceiver::stop()
{
    if (m_serial.isOpen())
        qCInfo(lcSerial).noquote()
            << u"串口%1: %2 closed"_s.arg(m_portNumber).arg(m_serial.portName());
    m_serial.close();
    m_syncTimer.stop();
    m_journal.close();
}

QString SerialReceiver::bufferText() const
{
    return Gbk::decode(m_buffer.bytes());
}

void SerialReceiver::holdRestored(const QByteArray &restored, const QByteArray &endMark)
{
    // If the held store cannot load, the restored bytes stay in the journal unconsumed.
    if (!m_held.load()) {
        journalFailed(m_held.errorString());
        return;
    }
    QByteArray partial;
    // Trailing bytes with no end mark come back in partial; they are logged, not held.
    const QList<QByteArray> whole = SerialBuffer::split(restored, endMark, &partial);
    QList<SerialJournal::Position> starts;
    QList<SerialJournal::Position> ends;
    qsizetype index = 0;
    for (const QByteArray &bytes : whole) {
        // For messages of 5 and 3 bytes, starts are taken at indices 0 and 5 and ends at 4 and 7,
        // the index of each message's last byte.
        starts << m_journal.positionAfter(index);
        index += bytes.size();
        ends << m_journal.positionAfter(index - 1);
    }
    // Each message's arrival time is that of its last byte.
    const QList<QDateTime> arrived = m_journal.arrivalsOf(ends);
    QList<HeldMessage> messages;
    for (qsizetype i = 0; i < whole.size(); ++i)
        messages.append({starts.at(i), arrived.at(i), whole.at(i)});
    // Held first, then consumed: a crash between the two holds nothing twice.
    if (!m_held.add(messages)) {
        journalFailed(m_held.errorString());
        return;
    }
    if (!partial.isEmpty())
        qCInfo(lcSerial).noquote()
            << u"串口%1: a partial message of %2 bytes from before was set aside"_s
                   .arg(m_portNumber)
                   .arg(partial.size());
    // Consumes the whole restored size, partial included, so the partial message leaves the
    // journal.
    if (!restored.isEmpty() && !m_journal.consume(restored.size()))
        journalFailed(m_journal.errorString());
}

bool SerialReceiver::journal(const QByteArray &bytes)
{
    // Once closed or failed, the journal takes no more; the caller marks the run as not journaled,
    // so write never consumes those bytes from it.
    if (!m_journal.isOpen() || !m_journalError.isEmpty())
        return false;
    if (!m_journal.append(bytes)) {
        journalFailed(m_journal.errorString());
        return false;
    }
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
    return true;
}

void SerialReceiver::readBytes()
{
    const QByteArray bytes = m_serial.readAll();
    if (bytes.isEmpty())
        return;
    // Runs are appended in arrival order, matching the order of bytes in the buffer.
    m_runs.append({bytes.size(), journal(bytes), QDateTime::currentDateTime()});
    const bool changed = m_buffer.receive(bytes);
    emit bytesReceived(bytes);
    if (changed)
        emit writeStateChanged();
}

void SerialReceiver::loadText(const QByteArray &bytes)
{
    // Loaded text never goes to the journal, so its run is marked not journaled.
    m_runs.append({bytes.size(), false, QDateTime::currentDateTime()});
    m_buffer.load(bytes);
    m_offersWrite = true;
    emit bytesReceived(bytes);
    emit writeStateChanged();
}

SerialProfile SerialReceiver::profile() const
{
    return SerialConfig::loadProfile(IniFile(m_configPath), m_portNumber);
}

SerialWrite SerialReceiver::write(const QString &windowItem)
{
    const IniFile ini(m_configPath);
    SerialWrite result = m_buffer.write(SerialConfig::loadProfile(ini, m_portNumber), windowItem,
                                        SerialConfig::readImya(ini));
    if (result.outcome != SerialWrite::Outcome::Written)
        return result;
    // Of the bytes written, the journal consumes those it keeps; the run of the last one
    // tells when the message arrived.
    qsizetype journaled = 0;
    // Runs of 4 journaled and 6 unjournaled bytes with 7 consumed: all 4 are taken, then 3 of the
    // second; journaled is 4, the second run keeps 3, and arrived is its time.
    for (qsizetype left = result.consumed; left > 0 && !m_runs.isEmpty();) {
        Run &run = m_runs.first();
        const qsizetype take = std::min(left, run.length);
        result.arrived = run.arrived;
        if (run.journaled)
            journaled += take;
        run.length -= take;
        left -= take;
        if (run.length == 0)
            m_runs.removeFirst();
    }
    if (journaled > 0 && m_journal.isOpen() && m_journalError.isEmpty() &&
        !m_journal.consume(journaled))
        journalFailed(m_journal.errorString());
    emit writeStateChanged();
    return result;
}

SerialWrite SerialReceiver::takeHeld(const QString &windowItem)
{
    const QList<HeldMessage> &held = m_held.messages();
    const IniFile ini(m_configPath);
    // With nothing held, an empty array is decoded.
    SerialWrite result =
        SerialBuffer::decode(held.isEmpty() ? QByteArray() : held.first().bytes,
                             SerialConfig::loadProfile(ini, m_portNumber), windowItem);
    if (result.outcome == SerialWrite::Outcome::Written) {
        // Only a written message leaves the store; otherwise the first one stays for the next try.
        result.arrived = held.first().arrived;
        if (!m_held.removeFirst())
            journalFailed(m_held.errorString());
        emit writeStateChanged();
    }
    return result;
}

void SerialReceiver::setHeldAside()
{
    if (!m_held.clear())
        journalFailed(m_held.errorString());
    emit writeStateChanged();
}

void SerialReceiver::journalFailed(const QString &error)
{
    // A non-empty error makes journal and write leave the journal alone until the next start.
    m_journalError = error;
    qCWarning(lcSerial).noquote()
        << u"串口%1: the journal stopped keeping bytes: %2"_s.arg(m_portNumber).arg(m_journalError);
    emit statusChanged();
}

void SerialReceiver::portFailed(QSerialPort::SerialPortError error)
{
    // A port that goes away (an adapter pulled out) reports this over and over while open.
    if (error != QSerialPort::ResourceError || !m_serial.isOpen())
        return;
    m_serial.close();
    // Same status text as a failed open in start.
    m_status = m_portNumber == 1 ? u"串口1打开未成功"_s : u"串口2打开未成功！"_s;
    m_portError = m_serial.errorString();
    qCWarning(lcSerial).noquote() << u"串口%1: %2 failed and was closed: %3"_s.arg(m_portNumber)
                                         .arg(m_serial.portName(), m_portError);
    emit statusChanged();
}

} // namespace exam
