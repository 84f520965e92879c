/*
 * Journals every byte a port receives into per-day files and tracks how far those bytes have been
 * consumed, so that reopening hands back what was received but not used. open takes an exclusive
 * lock, reads the marker file, and returns the bytes from the marker onward, recorded as segments
 * in m_unconsumed. append writes to today's file and extends those segments; consume moves through
 * them and rewrites the marker. A time file per day maps offsets to arrival times, and arrivalsOf
 * looks them up. Day files past the keep period are removed, except the one that is open.
 */
#include "workstation/instruments/serialjournal.h"

#include "common/site.h"

#include <QDir>
#include <QHash>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString DayFormat = u"yyyyMMdd"_s;

// Flushes the directory itself so that a newly created day file's entry survives a crash. If the
// directory cannot be opened, nothing happens.
void syncDirectory(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

SerialJournal::SerialJournal(QString dir, QString name)
    : m_dir(std::move(dir))
    , m_name(std::move(name))
    , m_today([] { return QDate::currentDate(); })
{
}

SerialJournal::~SerialJournal()
{
    close();
}

QString SerialJournal::defaultDir()
{
    return Site::path(u"串口接收"_s);
}

QString SerialJournal::dayFilePath(const QDate &day) const
{
    return QDir(m_dir).filePath(m_name + u'_' + day.toString(DayFormat) + u".dat"_s);
}

QString SerialJournal::timeFilePath(const QDate &day) const
{
    return QDir(m_dir).filePath(m_name + u'_' + day.toString(DayFormat) + u".tim"_s);
}

QString SerialJournal::markerPath() const
{
    return QDir(m_dir).filePath(m_name + u".pos"_s);
}

QDate SerialJournal::today() const
{
    const QDate day = m_today();
    // The day never goes back before the last day file seen. If the clock is set back, bytes keep
    // going to the later day, so files and positions stay in order.
    return m_lastDay.isValid() && day < m_lastDay ? m_lastDay : day;
}

QList<QDate> SerialJournal::dayFiles() const
{
    // Only this journal's names with an eight-digit day match, and escaping keeps the name from
    // acting as pattern syntax. Sorting oldest first lets open read the bytes in order.
    const QRegularExpression pattern(u"^"_s + QRegularExpression::escape(m_name) +
                                     u"_(\\d{8})\\.dat$"_s);
    QList<QDate> days;
    for (const QString &file : QDir(m_dir).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = pattern.match(file);
        if (!m.hasMatch())
            continue;
        const QDate day = QDate::fromString(m.captured(1), DayFormat);
        if (day.isValid())
            days << day;
    }
    std::sort(days.begin(), days.end());
    return days;
}

void SerialJournal::removeOldDays()
{
    // Example: a keep period of 7 days and today the 10th remove days before the 3rd. The open day
    // file is kept even when older.
    const QDate oldest = today().addDays(-m_keepDays);
    for (const QDate &day : dayFiles()) {
        if (day < oldest && day != m_fileDay) {
            QFile::remove(dayFilePath(day));
            QFile::remove(timeFilePath(day));
        }
    }
}

bool SerialJournal::failWith(const QString &error)
{
    m_error = error;
    return false;
}

bool SerialJournal::open(QByteArray *unconsumed)
{
    // Reopening starts clean: any previous file is synced and closed, and the lock is released.
    close();
    m_error.clear();
    m_failed = false;
    m_unconsumed.clear();
    m_lastDay = {};
    // What analysers send is patient data: the folder and its files are the owner's only.
    if (!QDir().mkpath(m_dir) ||
        !QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return failWith(u"不能建立文件夹 %1"_s.arg(m_dir));
    m_lock = std::make_unique<QLockFile>(QDir(m_dir).filePath(m_name + u".lock"_s));
    m_lock->setStaleLockTime(0); // stale only when its process is gone
    // A timeout of 0 does not wait, so a second program on the same journal fails at once.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return failWith(u"%1 的接收记录正被另一个程序使用"_s.arg(m_name));
    }
    QFile::setPermissions(QDir(m_dir).filePath(m_name + u".lock"_s),
                          QFile::ReadOwner | QFile::WriteOwner);

    Position marker;
    QFile markerFile(markerPath());
    // A missing or malformed marker gives an invalid day, and every day file is then read from its
    // start.
    if (markerFile.open(QIODevice::ReadOnly))
        marker = Position::fromString(QString::fromLatin1(markerFile.readAll()));
    const QDate markerDay = marker.day;
    const qint64 markerOffset = marker.offset;

    removeOldDays();
    QByteArray bytes;
    for (const QDate &day : dayFiles()) {
        // m_lastDay follows every file, skipped ones included, so today() never falls behind the
        // newest file.
        m_lastDay = day;
        if (markerDay.isValid() && day < markerDay)
            continue;
        QFile file(dayFilePath(day));
        if (!file.open(QIODevice::ReadOnly))
            return failWith(u"不能读取 %1"_s.arg(file.fileName()));
        // The marker's day is read from its offset, clipped to the file size; later days are read
        // from 0. Each non-empty read becomes one segment, so the segments match the order of the
        // returned bytes.
        const qint64 start = day == markerDay ? std::min(markerOffset, file.size()) : 0;
        file.seek(start);
        const QByteArray part = file.readAll();
        if (!part.isEmpty()) {
            bytes += part;
            m_unconsumed.append({day, start, start + part.size()});
        }
    }
    // A marker newer than every file still keeps today() from returning an earlier day.
    if (markerDay.isValid() && (!m_lastDay.isValid() || m_lastDay < markerDay))
        m_lastDay = markerDay;
    // An empty segment at the marker, which consume and positionAfter fall back on when nothing is
    // unconsumed.
    m_lastConsumed = {markerDay, markerOffset, markerOffset};
    m_open = true;
    if (unconsumed)
        *unconsumed = bytes;
    return true;
}

void SerialJournal::close()
{
    if (m_file.isOpen()) {
        sync();
        m_file.close();
    }
    m_fileDay = {};
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_open = false;
}

bool SerialJournal::openDayFile(const QDate &day)
{
    if (m_file.isOpen()) {
        sync();
        m_file.close();
    }
    const QString path = dayFilePath(day);
    const bool existed = QFile::exists(path);
    m_file.setFileName(path);
    // An unbuffered append lands each write at the file's end at once, so the size taken before a
    // write is that write's offset.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) ||
        !m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return false;
    m_fileDay = day;
    m_lastDay = day;
    m_lastArrivalSecond = -1; // the new day file's times start with its first read
    // Only a newly created file needs its directory synced.
    if (!existed)
        syncDirectory(m_dir);
    removeOldDays();
    return true;
}

bool SerialJournal::append(const QByteArray &bytes)
{
    // After one failed write every later append is refused until open clears m_failed.
    if (!m_open || m_failed)
        return false;
    if (bytes.isEmpty())
        return true;
    const QDate day = today();
    if ((!m_file.isOpen() || day != m_fileDay) && !openDayFile(day)) {
        m_failed = true;
        return failWith(u"不能写入 %1：%2"_s.arg(dayFilePath(day), m_file.errorString()));
    }
    const qint64 before = m_file.size();
    const qint64 written = m_file.write(bytes);
    if (written != bytes.size()) {
        m_failed = true;
        return failWith(u"不能写入 %1：%2"_s.arg(m_file.fileName(), m_file.errorString()));
    }
    m_dirty = true;
    noteArrival(day, before);
    // Bytes that continue the last segment extend it. Another day, or a last segment already
    // consumed, starts a new segment.
    if (!m_unconsumed.isEmpty() && m_unconsumed.last().day == day &&
        m_unconsumed.last().end == before)
        m_unconsumed.last().end += written;
    else
        m_unconsumed.append({day, before, before + written});
    return true;
}

void SerialJournal::noteArrival(const QDate &day, qint64 start)
{
    // One line a second at most: what arrives later in the same second takes the time of
    // the line before it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 1000 == m_lastArrivalSecond)
        return;
    m_lastArrivalSecond = now / 1000;
    QFile times(timeFilePath(day));
    // If the time file cannot be opened, the bytes stay journaled without a time.
    if (times.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        times.write(QByteArray::number(start) + ' ' + QByteArray::number(now) + '\n');
}

QList<std::pair<qint64, qint64>> SerialJournal::arrivalLines(const QDate &day) const
{
    QList<std::pair<qint64, qint64>> lines;
    QFile times(timeFilePath(day));
    if (!times.open(QIODevice::ReadOnly))
        return lines;
    while (!times.atEnd()) {
        const QList<QByteArray> parts = times.readLine().trimmed().split(' ');
        if (parts.size() == 2)
            lines.append({parts.at(0).toLongLong(), parts.at(1).toLongLong()});
    }
    return lines;
}

QList<QDateTime> SerialJournal::arrivalsOf(const QList<Position> &positions) const
{
    // Each day's time file is read once; its lines come in the order of their starts.
    QHash<QDate, QList<std::pair<qint64, qint64>>> days;
    QList<QDateTime> arrivals;
    arrivals.reserve(positions.size());
    for (const Position &position : positions) {
        auto day = days.find(position.day);
        if (day == days.end())
            day = days.insert(position.day, arrivalLines(position.day));
        // upper_bound finds the first line that starts after the offset, and the line before it
        // gives the time. Example: with lines (0, t1) and (500, t2), offset 499 gets t1 and 500
        // gets t2; an offset before the first line gets an invalid time.
        const auto after =
            std::upper_bound(day->cbegin(), day->cend(), position.offset,
                             [](qint64 offset, const std::pair<qint64, qint64> &line) {
                                 return offset < line.first;
                             });
        arrivals << (after == day->cbegin()
                         ? QDateTime()
                         : QDateTime::fromMSecsSinceEpoch(std::prev(after)->second));
    }
    return arrivals;
}

bool SerialJournal::sync()
{
    // m_dirty limits the disk flush to a file written since the last sync.
    if (!m_dirty || !m_file.isOpen())
        return true;
    m_dirty = false;
    if (::fdatasync(m_file.handle()) != 0)
        return failWith(u"不能写入 %1"_s.arg(m_file.fileName()));
    return true;
}

bool SerialJournal::syncInBackground()
{
    // A background flush that failed earlier is reported on the next call, and reporting it clears
    // the flag.
    if (m_backgroundSyncFailed->exchange(false))
        return failWith(u"不能写入 %1"_s.arg(m_file.fileName()));
    if (!m_dirty || !m_file.isOpen())
        return true;
    // A descriptor of its own, so that closing the day file meanwhile does no harm.
    const int fd = ::dup(m_file.handle());
    if (fd < 0)
        return sync();
    // m_dirty is cleared before the flush runs, so a failure shows only on a later call.
    m_dirty = false;
    QThreadPool::globalInstance()->start([fd, failed = m_backgroundSyncFailed] {
        if (::fdatasync(fd) != 0)
            failed->store(true);
        ::close(fd);
    });
    return true;
}

bool SerialJournal::consume(qsizetype count)
{
    if (!m_open || m_failed)
        return false;
    while (count > 0 && !m_unconsumed.isEmpty()) {
        Segment &first = m_unconsumed.first();
        // Consumes from the oldest segment on; a count beyond all unconsumed bytes stops when the
        // segments run out.
        const qint64 take = std::min<qint64>(count, first.end - first.start);
        first.start += take;
        count -= take;
        // m_lastConsumed keeps where consumption stopped, so there is still a position after the
        // last segment is removed.
        m_lastConsumed = {first.day, first.start, first.start};
        if (first.start == first.end)
            m_unconsumed.removeFirst();
    }
    // The marker names the next unconsumed byte. Example: segments (day1, 100–150) and (day2,
    // 0–40), consuming 60, remove the first and leave day2 at 10.
    const Segment &next = m_unconsumed.isEmpty() ? m_lastConsumed : m_unconsumed.first();
    // With nothing journaled and no marker, there is no position to write.
    if (!next.day.isValid())
        return true;
    return writeMarker(next.day, next.start);
}

QString SerialJournal::Position::toString() const
{
    return day.toString(DayFormat) + u' ' + QString::number(offset);
}

SerialJournal::Position SerialJournal::Position::fromString(const QString &text)
{
    // simplified() also takes away the line end that writeMarker adds.
    const QStringList parts = text.simplified().split(u' ');
    if (parts.size() != 2)
        return {};
    bool ok = false;
    const qint64 offset = parts.at(1).toLongLong(&ok);
    const QDate day = QDate::fromString(parts.at(0), DayFormat);
    // A malformed, negative or undated marker reads as no marker.
    if (!ok || offset < 0 || !day.isValid())
        return {};
    return {day, offset};
}

SerialJournal::Position SerialJournal::positionAfter(qsizetype count) const
{
    // Walks count bytes through the segments. With none, the result is the last consumed position;
    // a count of 0 gives the first unconsumed byte. Example: (day1, 100–150) and (day2, 0–40) with
    // count 60 give day2 10.
    Position at{m_lastConsumed.day, m_lastConsumed.start};
    for (const Segment &s : m_unconsumed) {
        const qint64 take = std::min<qint64>(count, s.end - s.start);
        at = {s.day, s.start + take};
        count -= take;
        if (count == 0)
            break;
    }
    return at;
}

qsizetype SerialJournal::unconsumedBefore(const Position &position) const
{
    qsizetype before = 0;
    for (const Segment &s : m_unconsumed) {
        // This is the inverse of positionAfter. Segments wholly before the position add their
        // length, the segment holding it adds the part before it, and a segment starting at or
        // after it stops the sum. Example: day2 10 over the segments above gives 50 + 10 = 60.
        if (position.day < s.day || (position.day == s.day && position.offset <= s.start))
            break;
        if (position.day == s.day && position.offset < s.end)
            return before + (position.offset - s.start);
        before += s.end - s.start;
    }
    return before;
}

bool SerialJournal::writeMarker(const QDate &day, qint64 offset)
{
    // QSaveFile replaces the marker only on commit, so a failed write leaves the previous marker
    // in place.
    QSaveFile file(markerPath());
    if (!file.open(QIODevice::WriteOnly))
        return failWith(u"不能写入 %1"_s.arg(markerPath()));
    file.write(Position{day, offset}.toString().toLatin1() + '\n');
    if (!file.commit())
        return failWith(u"不能写入 %1"_s.arg(markerPath()));
    QFile::setPermissions(markerPath(), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace exam
