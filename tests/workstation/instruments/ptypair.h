#pragma once

// A pair of connected pseudo terminals made by socat: bytes written to one end arrive at
// the other, as between an analyser and the workstation's serial port.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QString>
#include <QThread>

namespace exam::test {

class PtyPair
{
public:
    // The ends are the links dir/<name>-a and dir/<name>-b.
    PtyPair(const QString &dir, const QString &name)
        : m_a(QDir(dir).filePath(name + QStringLiteral("-a")))
        , m_b(QDir(dir).filePath(name + QStringLiteral("-b")))
    {
        m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + m_a,
                                                QStringLiteral("pty,raw,echo=0,link=") + m_b});
        if (!m_socat.waitForStarted(5000))
            return;
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && !(QFile::exists(m_a) && QFile::exists(m_b)))
            QThread::msleep(10);
        m_valid = QFile::exists(m_a) && QFile::exists(m_b);
    }
    ~PtyPair()
    {
        if (m_socat.state() != QProcess::NotRunning) {
            m_socat.kill();
            m_socat.waitForFinished(5000);
        }
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_valid; }
    QString a() const { return m_a; } // the workstation's end
    QString b() const { return m_b; } // the analyser's end

private:
    QString m_a;
    QString m_b;
    QProcess m_socat;
    bool m_valid = false;
};

// The analyser's end of a pty pair: writes at 9600 baud.
class Analyser
{
public:
    explicit Analyser(const QString &device)
    {
        m_port.setPortName(device);
        m_valid = m_port.open(QIODevice::WriteOnly) && m_port.setBaudRate(9600);
    }
    bool isValid() const { return m_valid; }
    bool send(const QByteArray &bytes)
    {
        return m_port.write(bytes) == bytes.size() && m_port.waitForBytesWritten(5000);
    }

private:
    QSerialPort m_port;
    bool m_valid = false;
};

} // namespace exam::test
