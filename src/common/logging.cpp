#include "common/logging.h"

#include "common/site.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace exam {

// Detail (debug) off, information and warnings on.
Q_LOGGING_CATEGORY(lcDb, "exam.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPresence, "exam.presence", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSerial, "exam.serial", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBackup, "exam.backup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrint, "exam.print", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpgrade, "exam.upgrade", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSetup, "exam.setup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "exam.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "exam.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLink, "exam.link", QtInfoMsg)

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The sink of the installed handler. Messages come from any thread; the sink lives until
// the process ends (messages may still come from static destructors), so it is never freed.
struct Sink
{
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QString path;
    bool toStandardError = false;
    bool alwaysToStandardError = false;
    bool toJournal = false; // standard error is systemd's journal
    bool installed = false;
    QtMessageHandler previous = nullptr;
};

Sink &sink()
{
    static Sink *const s = new Sink;
    return *s;
}

// Whether standard error is the journal's stream: systemd names it in JOURNAL_STREAM
// ("device:inode") for a service whose output goes to the journal.
bool standardErrorIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat st = {};
    if (stream.isEmpty() || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    const QList<QByteArray> parts = stream.split(':');
    return parts.size() == 2 && parts.at(0).toULongLong() == quint64(st.st_dev) &&
           parts.at(1).toULongLong() == quint64(st.st_ino);
}

// A line for the journal: its priority as a syslog prefix ("<4>" a warning), so that
// "journalctl -p warning" finds it, and no time (the journal keeps its own).
QByteArray journalLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    int priority = 6; // information
    switch (type) {
    case QtDebugMsg:
        priority = 7;
        break;
    case QtInfoMsg:
        break;
    case QtWarningMsg:
        priority = 4;
        break;
    case QtCriticalMsg:
        priority = 3;
        break;
    case QtFatalMsg:
        priority = 2;
        break;
    }
    const QByteArray category = context.category ? QByteArray(context.category) : "default";
    return '<' + QByteArray::number(priority) + '>' + category + ": " + message.toUtf8() + '\n';
}

QString rotatedName(const QString &path, int n)
{
    return path + u'.' + QString::number(n);
}

bool openLog(Sink &s, QString *error)
{
    auto file = std::make_unique<QFile>(s.path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, kOwnerFile)) {
        if (error)
            *error = u"不能写日志文件 %1：%2"_s.arg(s.path, file->errorString());
        s.file.reset();
        return false;
    }
    // A file made before (by hand, by another program) is made owner-only too.
    file->setPermissions(kOwnerFile);
    s.file = std::move(file);
    return true;
}

// The full file becomes <file>.1, the older ones move one place on, the oldest goes.
void rotate(Sink &s)
{
    s.file.reset();
    QFile::remove(rotatedName(s.path, LogFile::keptFiles));
    for (int n = LogFile::keptFiles - 1; n >= 1; --n)
        QFile::rename(rotatedName(s.path, n), rotatedName(s.path, n + 1));
    QFile::rename(s.path, rotatedName(s.path, 1));
    openLog(s, nullptr);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = (qFormatLogMessage(type, context, message) + u'\n').toUtf8();
    // A message raised while a message is written (by the file functions) goes to
    // standard error alone.
    thread_local bool writing = false;
    if (writing) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return;
    }
    writing = true;
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.file && s.file->size() + line.size() > LogFile::maxSize)
        rotate(s);
    if (s.file)
        s.file->write(line);
    if (s.toStandardError || !s.file) {
        const QByteArray out = s.toJournal ? journalLine(type, context, message) : line;
        std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
        std::fflush(stderr);
    }
    writing = false;
}

} // namespace

QString LogFile::folderName()
{
    return u"日志"_s;
}

QString LogFile::sitePath(const QString &program)
{
    return Site::path(folderName() + u'/' + program + u".log"_s);
}

QString LogFile::messagePattern()
{
    return u"%{time yyyy-MM-dd HH:mm:ss.zzz} %{type} %{category}: %{message}"_s;
}

bool LogFile::start(const QString &path, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = u"不能建立日志文件夹 %1"_s.arg(folder);
    } else {
        QFile::setPermissions(folder, kOwnerFolder);
    }
    Sink &s = sink();
    bool opened = false;
    {
        QMutexLocker lock(&s.mutex);
        s.path = path;
        s.toJournal = standardErrorIsJournal();
        s.toStandardError = s.alwaysToStandardError || s.toJournal || isatty(STDERR_FILENO) == 1;
        opened = openLog(s, error);
        if (!s.installed) {
            qSetMessagePattern(messagePattern());
            s.previous = qInstallMessageHandler(handleMessage);
            s.installed = true;
        }
    }
    return opened;
}

bool LogFile::startForProgram(const QString &program)
{
    QString error;
    const bool opened = start(sitePath(program), &error);
    if (!opened)
        qCWarning(lcSetup).noquote() << error;
    qCInfo(lcSetup).noquote() << program << "started; site" << Site::dir();
    return opened;
}

void LogFile::echoToStandardError()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    s.alwaysToStandardError = true;
    s.toStandardError = true;
}

void LogFile::stop()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.installed) {
        qInstallMessageHandler(s.previous);
        s.installed = false;
    }
    s.file.reset();
}

} // namespace exam
