#include "workstation/instruments/serialreceiver.h"

#include "common/gbk.h"
#include "common/inifile.h"
#include "common/logging.h"
#include "workstation/instruments/serialline.h"

using namespace Qt::StringLiterals;

namespace exam {

SerialReceiver::SerialReceiver(int port, QString configPath, QString journalDir, QObject *parent)
    : QObject(parent)
    , m_portNumber(port)
    , m_configPath(std::move(configPath))
    , m_journal(std::move(journalDir), u"串口%1"_s.arg(port))
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(SyncDelayMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        if (!m_journal.syncInBackground())
            journalFailed();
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
    stop();
    const IniFile ini(m_configPath);
    const SerialConfig config = SerialConfig::load(ini);
    const SerialProfile &profile = config.ports[m_portNumber - 1];
    m_buffer = SerialBuffer(profile.endMark(), profile.itemPrefix());

    m_journal.setKeepDays(config.keepJournalDays());
    QByteArray restored;
    if (m_journal.open(&restored)) {
        m_journalError.clear();
        m_buffer.receive(restored);
    } else {
        journalFailed();
    }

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

void SerialReceiver::journal(const QByteArray &bytes)
{
    if (!m_journal.isOpen() || !m_journalError.isEmpty())
        return;
    if (!m_journal.append(bytes)) {
        journalFailed();
        return;
    }
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
}

void SerialReceiver::readBytes()
{
    const QByteArray bytes = m_serial.readAll();
    if (bytes.isEmpty())
        return;
    journal(bytes);
    const bool changed = m_buffer.receive(bytes);
    emit bytesReceived(bytes);
    if (changed)
        emit writeStateChanged();
}

void SerialReceiver::loadText(const QByteArray &bytes)
{
    journal(bytes);
    m_buffer.load(bytes);
    m_offersWrite = true;
    emit bytesReceived(bytes);
    emit writeStateChanged();
}

SerialWrite SerialReceiver::write(const QString &windowItem)
{
    const IniFile ini(m_configPath);
    const SerialWrite result = m_buffer.write(SerialConfig::loadProfile(ini, m_portNumber),
                                              windowItem, SerialConfig::readImya(ini));
    if (result.outcome == SerialWrite::Outcome::Written) {
        if (m_journal.isOpen() && m_journalError.isEmpty() && !m_journal.consume(result.consumed))
            journalFailed();
        emit writeStateChanged();
    }
    return result;
}

void SerialReceiver::journalFailed()
{
    m_journalError = m_journal.errorString();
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
    m_status = m_portNumber == 1 ? u"串口1打开未成功"_s : u"串口2打开未成功！"_s;
    m_portError = m_serial.errorString();
    qCWarning(lcSerial).noquote() << u"串口%1: %2 failed and was closed: %3"_s.arg(m_portNumber)
                                         .arg(m_serial.portName(), m_portError);
    emit statusChanged();
}

} // namespace exam
