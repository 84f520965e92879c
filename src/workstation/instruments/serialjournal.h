#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLockFile;

namespace exam {

// The journal of one port: every byte received is appended to a file of the day before it
// is handled, so that what was not yet written into the result fields survives a closed
// window, a crash or a power cut.
//
// Files, in the journal folder: "<name>_yyyyMMdd.dat" (the bytes of one day, in arrival
// order), "<name>_yyyyMMdd.tim" (when they arrived: a line "start msecs" for the first read
// of each second, start being the offset of its first byte in the day file, msecs the time
// since the epoch), "<name>.pos" (the first byte not yet consumed: "yyyyMMdd offset") and
// "<name>.lock" (one process at a time). Day files older than the days to keep are
// removed, consumed or not.
class SerialJournal
{
public:
    // Where a byte stands in the journal: its day file and its offset in that file.
    struct Position
    {
        QDate day;
        qint64 offset = 0;

        bool isValid() const { return day.isValid(); }
        bool operator==(const Position &) const = default;
        bool operator<(const Position &other) const
        {
            return day < other.day || (day == other.day && offset < other.offset);
        }
        // "yyyyMMdd offset", as the marker file holds it; invalid for anything else.
        QString toString() const;
        static Position fromString(const QString &text);
    };

    // name: the port in file names, "串口1" or "串口2".
    SerialJournal(QString dir, QString name);
    ~SerialJournal();
    SerialJournal(const SerialJournal &) = delete;
    SerialJournal &operator=(const SerialJournal &) = delete;

    // "串口接收" in the site folder.
    static QString defaultDir();

    void setKeepDays(int days) { m_keepDays = days; }
    // The date that names the day files (today); tests move it.
    void setClock(std::function<QDate()> today) { m_today = std::move(today); }

    // Takes the journal for this process, removes the days past keeping and returns in
    // unconsumed the bytes received and not yet consumed, oldest first.
    bool open(QByteArray *unconsumed);
    // When the bytes at the positions arrived (to the second; invalid where the journal
    // does not know).
    QList<QDateTime> arrivalsOf(const QList<Position> &positions) const;
    bool isOpen() const { return m_open; }
    void close();

    // The bytes are in the day file (the system's cache) when this returns; sync() puts
    // them on the disk. After a failed append the journal takes nothing more, so it never
    // holds a gap.
    bool append(const QByteArray &bytes);
    bool sync();
    // The same on a thread of the pool, so that a slow disk never holds up the window; a
    // failure shows in the next call's result.
    bool syncInBackground();
    bool needsSync() const { return m_dirty; }
    // The first count unconsumed bytes are consumed.
    bool consume(qsizetype count);
    // Where the journal stands after the first count unconsumed bytes.
    Position positionAfter(qsizetype count) const;
    // How many unconsumed bytes come before position: 0 for a position before them all,
    // all of them for one after.
    qsizetype unconsumedBefore(const Position &position) const;

    QString errorString() const { return m_error; }
    QString dayFilePath(const QDate &day) const;

private:
    struct Segment
    {
        QDate day;
        qint64 start = 0;
        qint64 end = 0;
    };

    QString markerPath() const;
    QString timeFilePath(const QDate &day) const;
    void noteArrival(const QDate &day, qint64 start);
    // The lines of a day's time file: start, msecs.
    QList<std::pair<qint64, qint64>> arrivalLines(const QDate &day) const;
    QDate today() const;
    QList<QDate> dayFiles() const;
    void removeOldDays();
    bool writeMarker(const QDate &day, qint64 offset);
    bool openDayFile(const QDate &day);
    bool failWith(const QString &error);

    QString m_dir;
    QString m_name;
    int m_keepDays = 30;
    std::function<QDate()> m_today;
    std::unique_ptr<QLockFile> m_lock;
    QFile m_file;
    QDate m_fileDay;
    QDate m_lastDay; // the newest day of the journal, so a clock set back keeps the order
    QList<Segment> m_unconsumed;
    qint64 m_lastArrivalSecond = -1;
    Segment m_lastConsumed;
    bool m_open = false;
    bool m_failed = false;
    bool m_dirty = false;
    std::shared_ptr<std::atomic<bool>> m_backgroundSyncFailed =
        std::make_shared<std::atomic<bool>>(false);
    QString m_error;
};

} // namespace exam
