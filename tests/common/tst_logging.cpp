/*
 * Tests the programs' logging: the default levels of the exam.* categories, the line format and
 * permissions of the log file, its rotation into numbered files, and that a failed database
 * statement is logged without its bound values. ScopedLog starts a log in a fresh temporary folder
 * for one test. Its destructor stops the log and clears any filter rules the test set, so debug
 * switches and open log files do not carry into the next test.
 */
#include "common/logging.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up in the caller's
// comparisons rather than here.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The test process owns the file, so QFile::permissions reports the User flags together with the
// Owner ones.
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser;

// The log of one test: started on a file in a temporary folder, stopped however the test
// ends.
class ScopedLog
{
public:
    // Success and the error text are stored rather than checked with QVERIFY, which returns from
    // its enclosing function; each test checks started itself.
    ScopedLog()
        : path(dir.filePath(LogFile::folderName() + u"/test.log"_s))
    {
        started = LogFile::start(path, &error);
    }
    ~ScopedLog()
    {
        LogFile::stop();
        QLoggingCategory::setFilterRules({});
    }
    QString text() const { return readAll(path); }

    // dir is declared before path and so is constructed first; the path initializer relies on that
    // order.
    QTemporaryDir dir;
    QString path;
    QString error;
    bool started = false;
};

} // namespace

// The programs' diagnostics: categories, the log file in the site and what stays out of it.
class TestLogging : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void categoriesShowInformationButNotDetail()
    {
        for (const QLoggingCategory *category :
             {&lcDb(), &lcPresence(), &lcSerial(), &lcBackup(), &lcPrint(), &lcUpgrade(),
              &lcSetup(), &lcUi(), &lcUpdate()}) {
            QVERIFY2(QByteArray(category->categoryName()).startsWith("exam."),
                     category->categoryName());
            QVERIFY(category->isInfoEnabled());
            QVERIFY(category->isWarningEnabled());
            QVERIFY2(!category->isDebugEnabled(), category->categoryName());
        }
        // The rules of QT_LOGGING_RULES turn detail on.
        QLoggingCategory::setFilterRules(u"exam.db.debug=true"_s);
        QVERIFY(lcDb().isDebugEnabled());
        QVERIFY(!lcSerial().isDebugEnabled());
        QLoggingCategory::setFilterRules({});
        QVERIFY(!lcDb().isDebugEnabled());
    }

    void writesTheMessagePatternIntoAnOwnerOnlyFile()
    {
        ScopedLog log;
        QVERIFY2(log.started, qPrintable(log.error));
        // With the default filter rules, the debug line after this one is dropped, which is why
        // only two lines are expected.
        qCInfo(lcBackup) << "backup written";
        qCDebug(lcBackup) << "detail that is off";
        qCWarning(lcSerial) << "port failed";

        const QStringList lines = log.text().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Each line starts with a date and a time to the millisecond.
        static const QRegularExpression stamp(
            u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "_s);
        QVERIFY2(stamp.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(0).endsWith(u" info exam.backup: backup written"_s),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith(u" warning exam.serial: port failed"_s),
                 qPrintable(lines.at(1)));

        QCOMPARE(QFile::permissions(log.path), kOwnerFile);
        const QString folder = QFileInfo(log.path).absolutePath();
        // The log folder is limited to the owner as well, with execute kept so it can be entered.
        QCOMPARE(QFile::permissions(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                 QFileDevice::WriteUser | QFileDevice::ExeUser);
    }

    void rotatesBeforeTheFileOutgrowsItsLimit()
    {
        ScopedLog log;
        QVERIFY2(log.started, qPrintable(log.error));
        const QString filler(200, u'x');
        // Enough for every kept file and one more.
        const qint64 lines = (LogFile::keptFiles + 2) * LogFile::maxSize / filler.size();
        for (qint64 i = 0; i < lines; ++i)
            qCInfo(lcDb).noquote() << i << filler;
        qCInfo(lcDb) << "the last line";

        QVERIFY(log.text().contains(u"the last line"_s));
        for (int n = 1; n <= LogFile::keptFiles; ++n) {
            const QString old = log.path + u'.' + QString::number(n);
            QVERIFY2(QFile::exists(old), qPrintable(old));
            QCOMPARE(QFile::permissions(old), kOwnerFile);
        }
        // Rotation keeps at most keptFiles old files; the one beyond that is removed.
        QVERIFY(!QFile::exists(log.path + u'.' + QString::number(LogFile::keptFiles + 1)));
        const QFileInfoList files =
            QDir(QFileInfo(log.path).absolutePath()).entryInfoList(QDir::Files);
        // No file, including the active one, grows past maxSize, so rotation must happen before a
        // line would cross the limit.
        for (const QFileInfo &file : files)
            QVERIFY2(file.size() <= LogFile::maxSize, qPrintable(file.fileName()));
        // Lines stay whole and in order across the files: the oldest kept file ends where
        // the next one begins.
        const QStringList older = readAll(log.path + u".2"_s).split(u'\n', Qt::SkipEmptyParts);
        const QStringList newer = readAll(log.path + u".1"_s).split(u'\n', Qt::SkipEmptyParts);
        // The text after the first ": " is the message, and its first word is the counter written
        // by the loop above.
        const auto number = [](const QString &line) {
            return line.section(u": "_s, 1).section(u' ', 0, 0).toLongLong();
        };
        // The newer file starts with the line after the older file's last one, so no line was lost
        // or split at the rotation.
        QCOMPARE(number(newer.first()), number(older.last()) + 1);
    }

    void aFailedStatementLeavesThePatientsValuesOut_data() { test::addEngineRows(); }
    void aFailedStatementLeavesThePatientsValuesOut()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        ScopedLog log;
        QVERIFY2(log.started, qPrintable(log.error));
        // Debug output is turned on for every exam category, so the check below also covers detail
        // logging.
        QLoggingCategory::setFilterRules(u"exam.*.debug=true"_s);

        // A name where a number belongs: both engines refuse the row, and PostgreSQL's
        // message quotes the value.
        const QString name = u"欧阳病人甲"_s;
        const SqlResult result =
            db.exec(u"INSERT INTO 病人资料主表 (ID, 姓名, 病人单号) VALUES (?, ?, ?)"_s,
                    {name, name, u"20240305001"_s});
        QVERIFY(!result);
        if (db.engine() == Engine::PostgreSql)
            QVERIFY2(result.error.message.contains(name), qPrintable(result.error.message));

        const QString text = log.text();
        QVERIFY2(text.contains(u"warning exam.db: statement failed"_s), qPrintable(text));
        QVERIFY2(text.contains(u"INSERT INTO 病人资料主表 (ID, 姓名, 病人单号) VALUES (?, ?, ?)"_s),
                 qPrintable(text));
        // Even though PostgreSQL's error message contains the name, the log does not, so the log
        // does not copy the driver's message unchanged.
        QVERIFY2(!text.contains(name), qPrintable(text));
        QVERIFY2(!text.contains(u"20240305001"_s), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
