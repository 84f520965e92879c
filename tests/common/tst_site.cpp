/*
 * Tests how Site picks its folder from the command line, EXAM_SITE, a settings file in ~/exam and
 * the program's own folder. Each data row builds a temporary home, with or without an exam folder
 * holding a file, then sets HOME and EXAM_SITE and runs initFromArguments. It then compares
 * Site::dir with the folder the row expects.
 */
#include "common/site.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

// Which folder is the site: --site, EXAM_SITE, the program's folder when it is a site, else
// ~/exam when that is one (the installed programs in /usr/bin, started from the menu).
class TestSite : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    void chosenFolder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("homeSettings"); // the settings file in ~/exam, if any
        QTest::addColumn<QString>("expected");     // ARG, ENV, HOME or PROGRAM
        const QString station = Site::workstationIniName();
        const QString server = Site::serverIniName();
        // --site wins even when EXAM_SITE is also set.
        QTest::newRow("--site first")
            << QStringList{u"--site"_s, u"ARG"_s} << u"ENV"_s << station << u"ARG"_s;
        QTest::newRow("--site=") << QStringList{u"--site=ARG"_s} << QString() << station
                                 << u"ARG"_s;
        QTest::newRow("EXAM_SITE before ~/exam")
            << QStringList() << u"ENV"_s << station << u"ENV"_s;
        QTest::newRow("a workstation's ~/exam")
            << QStringList() << QString() << station << u"HOME"_s;
        // Either the workstation or the server settings file makes ~/exam count as a site.
        QTest::newRow("a server's ~/exam") << QStringList() << QString() << server << u"HOME"_s;
        // An exam folder holding neither settings file is not enough, and the program's folder is
        // used instead.
        QTest::newRow("~/exam without settings")
            << QStringList() << QString() << u"other.txt"_s << u"PROGRAM"_s;
        QTest::newRow("no ~/exam") << QStringList() << QString() << QString() << u"PROGRAM"_s;
    }
    void chosenFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(QString, homeSettings);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QDir homeDir(home.path());
        // Opening the file for writing creates it empty; only its name and presence matter.
        if (!homeSettings.isEmpty()) {
            QVERIFY(homeDir.mkpath(u"exam"_s));
            QFile file(homeDir.filePath(u"exam/"_s + homeSettings));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString argDir = homeDir.filePath(u"arg"_s);
        const QString envDir = homeDir.filePath(u"env"_s);
        // The ARG placeholder, also inside "--site=ARG", becomes a real path under the temporary
        // home.
        for (QString &a : arguments)
            a.replace(u"ARG"_s, argDir);
        const test::ScopedSiteDir restore(Site::dir());
        const test::ScopedEnv homeVar("HOME", home.path());
        const test::ScopedEnv siteVar("EXAM_SITE",
                                      environment.isEmpty() ? QByteArray() : envDir.toUtf8());
        // The list starts with a program name in argv[0]'s place, as QCoreApplication::arguments
        // does.
        Site::initFromArguments(QStringList{u"program"_s} + arguments);
        const QString want = expected == u"ARG"_s    ? argDir
                             : expected == u"ENV"_s  ? envDir
                             : expected == u"HOME"_s ? homeDir.filePath(u"exam"_s)
                                                     : QCoreApplication::applicationDirPath();
        // The argument and environment folders are never created, so the choice does not require
        // the folder to exist; the paths are compared in absolute form.
        QCOMPARE(Site::dir(), QDir(want).absolutePath());
    }
};

QTEST_GUILESS_MAIN(TestSite)
#include "tst_site.moc"
