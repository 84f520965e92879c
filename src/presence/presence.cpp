/*
 * Implements both ends of the presence protocol over the shared database. The server's
 * HeartbeatWriter keeps one row in 检测在线 and rewrites it on each tick with a stamp, once plain and
 * twice scrambled with the heartbeat keys. A workstation checks that row at start-up with
 * checkHeartbeat. After that, PresenceClient::tick watches the AA column change to decide whether
 * the server is still running. Logins and logouts become rows of 在线列表 and numbered rows of 系统日志,
 * whose numbers writeLogRow takes from highestLogNumber; requestLogout and otherWorkstations let
 * one machine see the others and ask them to leave through the same online list.
 */
#include "presence/presence.h"

#include "common/gbk.h"
#include "common/logging.h"
#include "common/textcipher.h"

#include <QElapsedTimer>
#include <QSqlRecord>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

Clock systemClock()
{
    // The wall clock is read each time the returned function runs, not when systemClock is called.
    return [] { return QDateTime::currentDateTime(); };
}

SteadyClock steadyClock()
{
    return [] {
        // Every function returned by steadyClock shares this one timer, which starts on the first
        // call of any of them. Their values are milliseconds since that call, so only differences
        // between them mean anything.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    };
}

QString PresenceIntervals::section()
{
    return u"JG"_s;
}
QString PresenceIntervals::heartbeatKey()
{
    return u"XT"_s;
}
QString PresenceIntervals::presenceKey()
{
    return u"ZX"_s;
}

PresenceIntervals PresenceIntervals::fromIni(const IniFile &ini)
{
    PresenceIntervals intervals;
    // The default is overwritten only by a value that parses as an integer after trimming and is
    // above zero: "0", "-5" or "abc" leave the field as it was.
    const auto take = [&ini](const QString &key, int &ms) {
        bool ok = false;
        const int value = ini.read(section(), key).trimmed().toInt(&ok);
        if (ok && value > 0)
            ms = value;
    };
    take(heartbeatKey(), intervals.heartbeatMs);
    take(presenceKey(), intervals.presenceMs);
    return intervals;
}

namespace Heartbeat {

// QString::number pads no field, so the length varies. Month 3, day 3 and 8:07:09 add "33879"
// after the year, while month 12, day 31 and 23:59:59 add "1231235959", which makes 14 characters
// with a four-digit year.
QString stamp(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QString::number(d.year()) + QString::number(d.month()) + QString::number(d.day()) +
           QString::number(t.hour()) + QString::number(t.minute()) + QString::number(t.second());
}

// No field is padded here either; the two spaces between the date and the time are part of the
// text.
QString displayText(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return u"%1-%2-%3  %4:%5:%6"_s.arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

} // namespace Heartbeat

HeartbeatWriter::HeartbeatWriter(ExamDatabase &db, CipherKeys keys, Clock clock)
    : m_db(db)
    , m_keys(std::move(keys))
    , m_clock(std::move(clock))
{
}

bool HeartbeatWriter::start()
{
    // One transaction, so that a workstation never sees an empty table or two rows.
    Transaction transaction(m_db);
    if (!transaction.isActive())
        return fail(transaction.error());
    const SqlResult cleared = m_db.exec(u"DELETE FROM 检测在线"_s);
    // When the DELETE fails, inserted takes its result, so no INSERT is sent and the DELETE's
    // error is the one reported.
    const SqlResult inserted =
        cleared ? m_db.exec(u"INSERT INTO 检测在线(ID) VALUES(?)"_s, {1}) : cleared;
    if (!inserted)
        return fail(inserted.error);
    // The emptied table and its new row become visible together only through this commit.
    if (!transaction.commit())
        return fail(transaction.error());
    clearError();
    qCInfo(lcPresence) << "heartbeat row written afresh";
    return true;
}

bool HeartbeatWriter::tick()
{
    // m_last keeps the moment written, for lastMoment(), even when the UPDATE then fails.
    m_last = m_clock();
    const QString s = Heartbeat::stamp(m_last);
    // The UPDATE has no WHERE and rewrites every row, which after start() is the single row with
    // ID 1. AA and BB get the stamp scrambled with the two heartbeat keys, AABB gets the plain
    // stamp, and CCDD is emptied.
    const SqlResult r = m_db.exec(u"UPDATE 检测在线 SET AA=?, BB=?, AABB=?, CCDD=?"_s,
                                  {TextCipher::encode(s, m_keys.heartbeatA),
                                   TextCipher::encode(s, m_keys.heartbeatB), s, QString()});
    clearError();
    return r.ok || fail(r.error);
}

bool HeartbeatWriter::stop()
{
    // No transaction is needed here: a single DELETE either empties the table or leaves it as it
    // was.
    const SqlResult r = m_db.exec(u"DELETE FROM 检测在线"_s);
    clearError();
    if (!r.ok)
        return fail(r.error);
    qCInfo(lcPresence) << "heartbeat stopped: row deleted";
    return true;
}

HeartbeatState checkHeartbeat(ExamDatabase &db, const CipherKeys &keys)
{
    bool ok = false;
    // A failed query counts as a server that is not running, and so does a table with no row or
    // with more than one.
    QSqlQuery q = db.query(u"SELECT AA, BB FROM 检测在线"_s, {}, &ok);
    if (!ok)
        return HeartbeatState::NotRunning;
    int rows = 0;
    QString aa;
    QString bb;
    // All rows are read so that they can be counted, but only the values of the first are kept.
    while (q.next()) {
        if (++rows == 1) {
            aa = q.value(0).toString();
            bb = q.value(1).toString();
        }
    }
    if (rows != 1)
        return HeartbeatState::NotRunning;
    const QString plainA = TextCipher::decode(aa, keys.heartbeatA);
    const QString plainB = TextCipher::decode(bb, keys.heartbeatB);
    // A decoded A of 21 GBK bytes or more is longer than any stamp the writer makes with a
    // four-digit year. It is reported as ServerError before the comparison, even when B decodes to
    // the same text.
    if (Gbk::byteLength(plainA) >= 21)
        return HeartbeatState::ServerError;
    if (plainA != plainB)
        return HeartbeatState::VerificationError;
    return HeartbeatState::Running;
}

QString heartbeatMessage(HeartbeatState state)
{
    switch (state) {
    case HeartbeatState::Running:
        return {};
    case HeartbeatState::NotRunning:
        return u"服务器程序未打开！1568"_s;
    case HeartbeatState::ServerError:
        return u"服务器程序出错！1168"_s;
    case HeartbeatState::VerificationError:
        return u"验证信息出错！1268"_s;
    }
    // This line is reached only when state holds a value outside the four enumerators.
    return {};
}

namespace {
const QString kLogPrefix = u"AX-"_s;
}

qint64 highestLogNumber(ExamDatabase &db, bool *ok)
{
    // Numbers without leading zeros order by their length first; the index on
    // (length(自动编号), 自动编号) gives the highest at once.
    bool done = false;
    const QList<QSqlRecord> rows =
        db.records(db.dialect().limit(u"SELECT 自动编号 FROM 系统日志 WHERE 自动编号 LIKE ? "
                                      "ORDER BY length(自动编号) DESC, 自动编号 DESC"_s,
                                      1),
                   {kLogPrefix + u'%'}, &done);
    // ok, when given, says whether the query ran. An empty log also returns 0, but with ok true,
    // so only ok tells the two cases apart.
    if (ok)
        *ok = done;
    if (!done || rows.isEmpty())
        return 0;
    // The prefix "AX-" is stripped and the rest parsed: "AX-42" gives 42, and a remainder that is
    // not a number gives 0.
    return rows.first().value(0).toString().mid(kLogPrefix.size()).toLongLong();
}

bool writeLogRow(ExamDatabase &db, const QString &operatorName, const QString &action,
                 const QString &ip)
{
    const QString insert =
        u"INSERT INTO 系统日志(自动编号, 用户名, 操作方式, IP, 使用日期时间) VALUES(?, ?, ?, ?, "_s +
        db.dialect().now() + u')';
    qint64 number = 0;
    // There are at most 20 attempts. Each one reads the highest number again, so rows that other
    // machines insert in the meantime are taken into account.
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool ok = false;
        const qint64 highest = highestLogNumber(db, &ok);
        if (!ok)
            return false;
        // Another workstation took the number: the next one, even before its row shows.
        number = std::max(highest, number) + 1;
        const SqlResult r =
            db.exec(insert, {kLogPrefix + QString::number(number), operatorName, action, ip});
        if (r.ok)
            return true;
        // Only a refusal by the unique index is tried again; any other error returns false at
        // once.
        if (r.error.kind != DbError::Kind::UniqueViolation)
            return false;
        pauseBeforeRetry();
    }
    // When all 20 numbers are refused, the row is not written.
    return false;
}

// The standing time that counts as a stop is three heartbeat intervals but never less than 3000
// ms: 1000 ms gives 3000, and 2500 ms gives 7500. m_since starts at construction.
PresenceClient::PresenceClient(ExamDatabase &db, QString ip, QString hostName, QString operatorName,
                               SteadyClock clock, int heartbeatMs)
    : m_db(db)
    , m_ip(std::move(ip))
    , m_host(std::move(hostName))
    , m_operator(std::move(operatorName))
    , m_clock(std::move(clock))
    , m_stoppedAfterMs(std::max(3 * qint64(heartbeatMs), qint64(3000)))
    , m_since(m_clock())
{
}

bool PresenceClient::recordLogin()
{
    // The count-down starts again from the login, not from construction.
    m_since = m_clock();
    const SqlResult inserted =
        m_db.exec(u"INSERT INTO 在线列表(IP地址, 主机名, 操作员, 登录时间) VALUES(?, ?, ?, "_s +
                      m_db.dialect().now() + u')',
                  {m_ip, m_host, m_operator});
    if (!inserted)
        return fail(inserted.error);
    // fail() runs before the cleanup DELETE, so the error kept is that of the log row, not that of
    // the cleanup.
    if (!writeLogRow(m_db, m_operator, u"登录"_s, m_ip)) {
        fail(m_db.lastError());
        // Without its log row the login did not happen: the online row goes again.
        m_db.exec(u"DELETE FROM 在线列表 WHERE IP地址 = ?"_s, {m_ip});
        return false;
    }
    clearError();
    qCInfo(lcPresence).noquote() << u"logged in: %1 at %2 (%3)"_s.arg(m_operator, m_ip, m_host);
    return true;
}

PresenceClient::Tick PresenceClient::tick()
{
    Tick result;
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(u"SELECT AA FROM 检测在线"_s, {}, &ok);
    const qint64 now = m_clock();
    // A database that cannot be read resets the standing time to now and the counter to 0, so an
    // outage of any length never adds to the count-down.
    if (!ok) {
        fail(m_db.lastError());
        m_since = now;
        m_counter = 0;
        result.kind = Tick::Unreachable;
        return result;
    }
    // No row: the server stopped through its confirmation; the stamp stands still.
    const QString aa = rows.isEmpty() ? m_lastAA : rows.first().value(0).toString();
    // Any change of AA restarts the standing time, including a row that reappears with a new
    // stamp.
    if (aa != m_lastAA) {
        m_lastAA = aa;
        m_since = now;
        m_counter = 0;
    } else if (now - m_since < m_stoppedAfterMs) {
        m_counter = 0;
    } else {
        // The counter is the whole seconds since the last change, rounded to the nearest. It
        // already includes the first m_stoppedAfterMs, so with the defaults the first count shown
        // is about 3. At 49,600 ms, (49,600 + 500) / 1000 gives 50, which reaches
        // closeAfterSeconds.
        m_counter = int((now - m_since + 500) / 1000);
        result.kind = Tick::CountingDown;
        result.balloonText = u"服务器程序停止运行了，软件将在50秒后强行关闭！【"_s +
                             QString::number(m_counter) + u"】秒"_s;
        // On closing, the workstation deletes its own online row and returns ForcedClose; the
        // online-row check below is skipped.
        if (m_counter >= closeAfterSeconds) {
            qCWarning(lcPresence) << "the server's heartbeat stood still for" << m_counter
                                  << "s: the workstation closes";
            m_db.exec(u"DELETE FROM 在线列表 WHERE IP地址 = ?"_s, {m_ip});
            result.kind = Tick::ForcedClose;
            result.counter = m_counter;
            return result;
        }
    }
    result.counter = m_counter;
    // This check runs for every kind except Unreachable and ForcedClose. A failed read leaves
    // found false and changes nothing.
    bool found = false;
    const QList<QSqlRecord> mine =
        m_db.records(u"SELECT 请求退出, 请求者 FROM 在线列表 WHERE IP地址 = ?"_s, {m_ip}, &found);
    // The query ran but found no row for this IP. Disconnected then replaces any CountingDown.
    if (found && mine.isEmpty()) {
        qCWarning(lcPresence).noquote()
            << u"the server removed the online row of %1: the workstation closes"_s.arg(m_ip);
        result.kind = Tick::Disconnected;
    } else if (found && result.kind == Tick::Alive) {
        const QVariant asked = mine.first().value(0);
        if (!asked.isNull() && asked != m_lastRequest) {
            m_lastRequest = asked;
            qCInfo(lcPresence) << "a restore asks this workstation to log out";
            result.kind = Tick::LogoutRequested;
            result.balloonText = logoutRequestText(mine.first().value(1).toString());
        }
    }
    return result;
}

bool PresenceClient::logout()
{
    // Both steps are tried even when the first one fails. The result is true only when both
    // worked; otherwise the log line marks the logout as not recorded.
    const bool logged = writeLogRow(m_db, m_operator, u"退出"_s, m_ip);
    if (!logged)
        fail(m_db.lastError());
    const SqlResult removed = m_db.exec(u"DELETE FROM 在线列表 WHERE IP地址 = ?"_s, {m_ip});
    if (!removed)
        fail(removed.error);
    qCInfo(lcPresence).noquote() << u"logged out: %1 at %2%3"_s.arg(
        m_operator, m_ip, logged && removed.ok ? QString() : u" (not recorded)"_s);
    return logged && removed.ok;
}

QString PresenceClient::disconnectedText()
{
    return u"本工作站已被服务器注销登录，请与系统管理员联系！"_s;
}

QString PresenceClient::logoutRequestText(const QString &requester)
{
    // An empty requester is shown as 系统管理员.
    return u"%1要恢复数据，请本工作站退出系统。\n请先保存正在进行的工作。现在退出吗？"_s.arg(
        requester.isEmpty() ? u"系统管理员"_s : requester);
}

bool requestLogout(ExamDatabase &db, const QStringList &ips, const QString &requester)
{
    // The loop stops at the first failed UPDATE, and the requests already written for earlier
    // addresses stay in place.
    for (const QString &ip : ips) {
        const SqlResult asked = db.exec(u"UPDATE 在线列表 SET 请求退出 = "_s + db.dialect().now() +
                                            u", 请求者 = ? WHERE IP地址 = ?"_s,
                                        {requester, ip});
        if (!asked)
            return false;
    }
    return true;
}

QList<OnlineWorkstation> otherWorkstations(ExamDatabase &db, const QStringList &ownAddresses,
                                           bool *ok)
{
    QList<OnlineWorkstation> list;
    // ok is handed straight to records. Rows whose address is among ownAddresses are left out, and
    // the rest keep the query's address order.
    for (const QSqlRecord &row :
         db.records(u"SELECT IP地址, 主机名, 操作员 FROM 在线列表 ORDER BY IP地址"_s, {}, ok)) {
        if (!ownAddresses.contains(row.value(0).toString()))
            list.append(
                {row.value(0).toString(), row.value(1).toString(), row.value(2).toString()});
    }
    return list;
}

} // namespace exam
