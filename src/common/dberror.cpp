#include "common/dberror.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QStringList>
#include <QThread>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The first line of the engine's text: PostgreSQL adds the statement ("LINE 1: …") and the
// values of the refused row ("DETAIL: Key (…)=(…)"), which are no business of the screen.
QString firstLine(const QString &text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

} // namespace

DbError::Kind DbError::kindOfCode(Engine engine, const QString &code)
{
    if (code.isEmpty())
        return Kind::Other;
    if (engine == Engine::PostgreSql) {
        if (code == u"23505"_s)
            return Kind::UniqueViolation;
        // Class 08 (connection exception), 57P01-57P03 (the server is going down).
        if (code.startsWith(u"08"_s) || code == u"57P01"_s || code == u"57P02"_s ||
            code == u"57P03"_s)
            return Kind::ConnectionLost;
        // Serialization failure, deadlock, lock not available.
        if (code == u"40001"_s || code == u"40P01"_s || code == u"55P03"_s)
            return Kind::Busy;
        return Kind::Other;
    }
    bool ok = false;
    const int n = code.toInt(&ok);
    if (!ok)
        return Kind::Other;
    // SQLITE_CONSTRAINT_UNIQUE (2067) and SQLITE_CONSTRAINT_PRIMARYKEY (1555); the primary
    // codes SQLITE_BUSY (5) and SQLITE_LOCKED (6) with their extended forms.
    if (n == 2067 || n == 1555)
        return Kind::UniqueViolation;
    const int primary = n & 0xff;
    if (primary == 5 || primary == 6)
        return Kind::Busy;
    // SQLITE_IOERR (10), SQLITE_CANTOPEN (14), SQLITE_NOTADB (26): the file is not usable.
    if (primary == 10 || primary == 14 || primary == 26)
        return Kind::ConnectionLost;
    return Kind::Other;
}

DbError DbError::fromSqlError(const QSqlError &error, Engine engine, bool connectionBad)
{
    DbError out;
    out.code = error.nativeErrorCode();
    out.message = firstLine(error.databaseText());
    if (out.message.isEmpty())
        out.message = firstLine(error.driverText());
    if (out.message.isEmpty())
        out.message = firstLine(error.text());
    // Not the error's type: Qt's SQLite driver files every failed step as a connection error.
    out.kind = connectionBad ? Kind::ConnectionLost : kindOfCode(engine, out.code);
    if (out.message.isEmpty())
        out.message = u"database error"_s;
    if (!connectionBad && isLockTimeout(engine, out.code))
        out.message = restoreRunningText();
    return out;
}

bool DbError::isLockTimeout(Engine engine, const QString &code)
{
    return engine == Engine::PostgreSql && code == u"55P03"_s;
}

QString DbError::restoreRunningText()
{
    return u"正在恢复数据，请稍候再试"_s;
}

void pauseBeforeRetry()
{
    QThread::usleep(QRandomGenerator::global()->bounded(200, 2000));
}

} // namespace exam
