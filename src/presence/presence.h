#pragma once

#include "common/cipherkeys.h"
#include "common/errorstate.h"
#include "common/examdatabase.h"
#include "common/inifile.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace exam {

// Where the current time comes from; tests inject their own.
using Clock = std::function<QDateTime()>;
Clock systemClock();
// Milliseconds on a clock that only moves forward (for durations); tests inject their own.
using SteadyClock = std::function<qint64()>;
SteadyClock steadyClock();

// The intervals of the presence protocol, read from the site's INI files (defaults
// 1000 ms for the server's heartbeat, 5000 ms for a workstation's presence check).
struct PresenceIntervals
{
    int heartbeatMs = 1000;
    int presenceMs = 5000;

    // Section JG of "服务器配置.ini" or "vozod.ini": key XT is the heartbeat interval and
    // key ZX the presence check interval, both in milliseconds. An absent, non-numeric or
    // non-positive value keeps its default.
    static PresenceIntervals fromIni(const IniFile &ini);
    static QString section();      // "JG"
    static QString heartbeatKey(); // "XT"
    static QString presenceKey();  // "ZX"
};

namespace Heartbeat {
// Year, month, day, hour, minute, second without leading zeros or separators.
QString stamp(const QDateTime &moment);
// "2024-3-3  8:7:9": the server window's header text.
QString displayText(const QDateTime &moment);
} // namespace Heartbeat

// The server side: the one heartbeat row of 检测在线.
class HeartbeatWriter : public ErrorState
{
public:
    HeartbeatWriter(ExamDatabase &db, CipherKeys keys, Clock clock = systemClock());
    // Empties 检测在线 and inserts the one row with ID 1.
    bool start();
    // Rewrites the row with the current stamp; returns false when the statement fails.
    bool tick();
    // Empties 检测在线.
    bool stop();
    QDateTime lastMoment() const { return m_last; }

private:
    ExamDatabase &m_db;
    CipherKeys m_keys;
    Clock m_clock;
    QDateTime m_last;
};

// A row of the online list (在线列表).
struct OnlineWorkstation
{
    QString ip;
    QString hostName;
    QString operatorName;
};

// The workstations of the online list but those at ownAddresses, in address order.
QList<OnlineWorkstation> otherWorkstations(ExamDatabase &db, const QStringList &ownAddresses,
                                           bool *ok = nullptr);

// Asks the workstations at `ips` to log out, for a restore about to start: each sees the
// request at its next presence check (PresenceClient::Tick::LogoutRequested). requester
// names who asks ("服务器", or a workstation's address and host).
bool requestLogout(ExamDatabase &db, const QStringList &ips, const QString &requester);

// The workstation's start-up check of the heartbeat row.
enum class HeartbeatState { Running, NotRunning, ServerError, VerificationError };
HeartbeatState checkHeartbeat(ExamDatabase &db, const CipherKeys &keys);
// "服务器程序未打开！1568", "服务器程序出错！1168", "验证信息出错！1268"; empty when running.
QString heartbeatMessage(HeartbeatState state);

// Appends a row to 系统日志 ("登录" or "退出"), numbered "AX-" + the highest number + 1.
// Two workstations never get the same number: the unique index refuses the second, which
// takes the next one. Not inside a transaction (a refused row would end it).
bool writeLogRow(ExamDatabase &db, const QString &operatorName, const QString &action,
                 const QString &ip);
// The highest n of the "AX-n" numbers of 系统日志, read on its index (0 for an empty log).
qint64 highestLogNumber(ExamDatabase &db, bool *ok = nullptr);

// The workstation side, kept by the main window for its lifetime.
//
// The count-down counts the seconds during which the heartbeat was read and found standing
// still, whatever the interval of the checks: the workstation closes 50 s after it last
// saw the heartbeat change. A stamp that has not changed for less than three heartbeat
// intervals is no stop (the stamp changes once a second), and a check that cannot read
// the database counts nothing: the heartbeat is unknown then, not stopped.
class PresenceClient : public ErrorState
{
public:
    struct Tick
    {
        enum Kind {
            Alive,
            CountingDown,
            ForcedClose,     // the online row has been deleted; the window must close
            Disconnected,    // the server removed the online row
            Unreachable,     // the database could not be read; nothing was counted
            LogoutRequested, // a restore asks this workstation to log out (once per request)
        } kind = Alive;
        int counter = 0;     // seconds the heartbeat has stood still
        QString balloonText; // the count-down text, when counting down or closing
    };

    PresenceClient(ExamDatabase &db, QString ip, QString hostName, QString operatorName,
                   SteadyClock clock = steadyClock(), int heartbeatMs = 1000);

    // Inserts the online row and the "登录" log row, both or neither; errorString()
    // says what failed.
    bool recordLogin();
    // One presence check.
    Tick tick();
    // Writes the "退出" log row and deletes every online row of this IP.
    bool logout();

    // The seconds after which a standing heartbeat closes the workstation.
    static constexpr int closeAfterSeconds = 50;

    int counter() const { return m_counter; }
    QString ip() const { return m_ip; }
    // A re-login changes the operator named in the logout row.
    void setOperatorName(const QString &name) { m_operator = name; }
    // The text shown when the server disconnected this workstation.
    static QString disconnectedText();
    // The question shown when a restore asks this workstation to log out.
    static QString logoutRequestText(const QString &requester);

private:
    ExamDatabase &m_db;
    QString m_ip;
    QString m_host;
    QString m_operator;
    SteadyClock m_clock;
    qint64 m_stoppedAfterMs = 3000;
    QString m_lastAA;
    qint64 m_since = 0; // when the heartbeat was last seen changing (or last unknown)
    int m_counter = 0;
    QVariant m_lastRequest; // the request last reported (请求退出)
};

} // namespace exam
