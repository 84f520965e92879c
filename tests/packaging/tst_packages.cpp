#include "server/headlessrun.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace exam;

// The Debian packages as CPack makes them from this build (what scripts/package.sh
// does), unpacked into a directory tree of their own with dpkg -x, and the programs run
// from there as an installation would run them.
class TestPackages : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_work;
    QString m_root;     // the unpacked tree, standing for /
    QStringList m_debs; // the package files

    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };

    static Run run(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                   const QByteArray &input = {}, int timeoutMs = 300000)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        Run r;
        if (!p.waitForStarted()) {
            r.err = p.errorString();
            return r;
        }
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(timeoutMs))
            p.kill();
        p.waitForFinished();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        if (p.exitStatus() == QProcess::NormalExit)
            r.code = p.exitCode();
        return r;
    }

    // An installed program runs on what the system provides: no library path of a build.
    static QProcessEnvironment installedEnvironment()
    {
        QProcessEnvironment env = test::withoutDisplay();
        env.remove(u"LD_LIBRARY_PATH"_s);
        return env;
    }

    QString debFor(const QString &package) const
    {
        for (const QString &deb : m_debs) {
            if (QFileInfo(deb).fileName().startsWith(package + u'_'))
                return deb;
        }
        return {};
    }

    QString inRoot(const QString &path) const { return m_root + path; }

    // Key=value lines of a unit or settings file.
    static QString valueOf(const QString &file, const QString &key)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (const QString &line : lines) {
            if (line.startsWith(key + u'='))
                return line.mid(key.size() + 1).trimmed();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        const QString out = m_work.filePath(u"packages"_s);
        const Run made = run(
            u"cpack"_s, {u"--config"_s, test::binaryPath(u"CPackConfig.cmake"_s), u"-B"_s, out});
        QVERIFY2(made.code == 0, qPrintable(made.out + made.err));
        for (const QFileInfo &deb : QDir(out).entryInfoList({u"*.deb"_s}, QDir::Files, QDir::Name))
            m_debs << deb.filePath();
        m_root = m_work.filePath(u"root"_s);
        QVERIFY(QDir().mkpath(m_root));
        for (const QString &deb : std::as_const(m_debs)) {
            const Run x = run(u"dpkg-deb"_s, {u"-x"_s, deb, m_root});
            QVERIFY2(x.code == 0, qPrintable(x.err));
            qInfo().noquote() << QFileInfo(deb).fileName() << QFileInfo(deb).size() / 1024 << "KB";
        }
    }

    void init() { test::failOnWarnings(); }

    // One package per program, with its files, and the Debian packages it needs: the
    // libraries it links (dpkg-shlibdeps) and what it loads without linking it.
    void packages_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("depends");
        QTest::newRow("examstation")
            << u"examstation"_s
            << QStringList{u"/usr/bin/examstation"_s, u"/usr/libexec/examsystem/examxlsread"_s,
                           u"/usr/share/applications/examstation.desktop"_s,
                           u"/usr/share/icons/hicolor/scalable/apps/examstation.svg"_s}
            << QStringList{u"libqt6widgets6"_s, u"libqt6sql6-psql"_s,  u"libqt6sql6-sqlite"_s,
                           u"libxlsxwriter"_s,  u"libfreexl1"_s,       u"libzip4"_s,
                           u"libpq5"_s,         u"fonts-wqy-zenhei"_s, u"examsetup (="_s};
        QTest::newRow("examserver")
            << u"examserver"_s
            << QStringList{u"/usr/bin/examserver"_s,
                           u"/usr/lib/systemd/system/examserver.service"_s,
                           u"/etc/default/examserver"_s,
                           u"/usr/share/applications/examserver.desktop"_s,
                           u"/usr/share/icons/hicolor/scalable/apps/examserver.svg"_s}
            << QStringList{u"libqt6widgets6"_s, u"libqt6sql6-psql"_s, u"libqt6sql6-sqlite"_s,
                           u"libpq5"_s,         u"adduser"_s,         u"examsetup (="_s};
        QTest::newRow("examsetup") << u"examsetup"_s << QStringList{u"/usr/bin/examsetup"_s}
                                   << QStringList{u"libqt6core6"_s, u"libqt6sql6-psql"_s,
                                                  u"libqt6sql6-sqlite"_s, u"libssl3"_s};
        QTest::newRow("examlink") << u"examlink"_s
                                  << QStringList{u"/usr/bin/examlink"_s,
                                                 u"/usr/lib/systemd/system/examlink.service"_s,
                                                 u"/etc/default/examlink"_s}
                                  << QStringList{u"libqt6serialport6"_s, u"libqt6sql6-psql"_s,
                                                 u"adduser"_s};
    }
    void packages()
    {
        QFETCH(QString, package);
        QFETCH(QStringList, files);
        QFETCH(QStringList, depends);
        const QString deb = debFor(package);
        QVERIFY2(!deb.isEmpty(), qPrintable(m_debs.join(u' ')));
        const Run contents = run(u"dpkg-deb"_s, {u"-c"_s, deb});
        for (const QString &file : files)
            QVERIFY2(contents.out.contains(u'.' + file + u'\n') ||
                         contents.out.contains(u'.' + file + u' '),
                     qPrintable(package + u": no "_s + file));
        const QString fields = run(u"dpkg-deb"_s, {u"-f"_s, deb, u"Depends"_s}).out;
        for (const QString &d : depends)
            QVERIFY2(fields.contains(d), qPrintable(package + u" Depends: "_s + fields));
    }

    // apt can install the four together from this machine's archive (a simulation: nothing
    // is installed): every package named in their fields exists.
    void dependenciesResolve()
    {
        const QString apt = QStandardPaths::findExecutable(u"apt-get"_s);
        if (apt.isEmpty())
            QSKIP("apt-get is not installed");
        const Run r = run(apt, QStringList{u"-s"_s, u"-q"_s, u"install"_s} + m_debs);
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        for (const QString &package :
             {u"examstation"_s, u"examserver"_s, u"examsetup"_s, u"examlink"_s})
            QVERIFY2(r.out.contains(u"Conf "_s + package + u' '), qPrintable(r.out));
    }

    // A service's settings file is the administrator's: an upgrade keeps their changes.
    void serviceSettingsAreConffiles_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("examserver") << u"examserver"_s;
        QTest::newRow("examlink") << u"examlink"_s;
    }
    void serviceSettingsAreConffiles()
    {
        QFETCH(QString, service);
        QTemporaryDir control;
        const Run e = run(u"dpkg-deb"_s, {u"-e"_s, debFor(service), control.path()});
        QVERIFY2(e.code == 0, qPrintable(e.err));
        QFile conffiles(control.filePath(u"conffiles"_s));
        QVERIFY(conffiles.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(conffiles.readAll().trimmed()), u"/etc/default/"_s + service);
        for (const QString &script : {u"postinst"_s, u"prerm"_s, u"postrm"_s})
            QVERIFY(QFileInfo(control.filePath(script)).isExecutable());
        const Run syntax = run(u"sh"_s, {u"-n"_s, control.filePath(u"postinst"_s)});
        QVERIFY2(syntax.code == 0, qPrintable(syntax.err));
    }

    // The programs run from the tree, on the system's libraries alone, with no display.
    void helpFromTheTree_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("said");
        QTest::newRow("examsetup") << u"/usr/bin/examsetup"_s << u"export-join"_s;
        QTest::newRow("examserver") << u"/usr/bin/examserver"_s << u"--headless"_s;
        QTest::newRow("examlink") << u"/usr/bin/examlink"_s << u"--simulate"_s;
    }
    void helpFromTheTree()
    {
        QFETCH(QString, program);
        QFETCH(QString, said);
        const Run r = run(inRoot(program), {u"--help"_s}, installedEnvironment());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(said), qPrintable(r.out));
    }

    // The workstation looks for its .xls reader in the helpers' folder when it is not
    // beside it; the reader there runs.
    void workstationFindsItsReader()
    {
        QFile station(inRoot(u"/usr/bin/examstation"_s));
        QVERIFY(station.open(QIODevice::ReadOnly));
        // The path from the program's folder, as the program holds it (UTF-16).
        const QString helperDir = u"../libexec/examsystem"_s;
        QVERIFY(station.readAll().contains(
            QByteArray(reinterpret_cast<const char *>(helperDir.utf16()), helperDir.size() * 2)));
        const QString reader = inRoot(u"/usr/bin/../libexec/examsystem/examxlsread"_s);
        QVERIFY(!QFileInfo::exists(inRoot(u"/usr/bin/examxlsread"_s)));
        const Run r = run(reader, {}, installedEnvironment());
        QVERIFY2(r.err.contains(u"usage: examxlsread"_s), qPrintable(r.err));
    }

    // The unit's own command line, with the site of its settings file, runs the server
    // without a display on a site made by the packaged examsetup; systemd's stop (SIGTERM)
    // ends it with status 0 and its heartbeat row gone.
    void serviceCommandRuns()
    {
        const QString unit = inRoot(u"/usr/lib/systemd/system/examserver.service"_s);
        const QString environmentFile = valueOf(unit, u"EnvironmentFile"_s);
        QCOMPARE(environmentFile, u"/etc/default/examserver"_s);
        QVERIFY(!valueOf(inRoot(environmentFile), u"EXAM_SITE"_s).isEmpty());
        QCOMPARE(valueOf(unit, u"Restart"_s), u"on-failure"_s);
        QStringList command = valueOf(unit, u"ExecStart"_s).split(u' ', Qt::SkipEmptyParts);
        QVERIFY(!command.isEmpty());
        QCOMPARE(command.first(), u"/usr/bin/examserver"_s);
        const QString program = inRoot(command.takeFirst());

        const QString site = m_work.filePath(u"site"_s);
        const Run init = run(inRoot(u"/usr/bin/examsetup"_s),
                             {u"init"_s, u"--site"_s, site, u"--admin-password-stdin"_s},
                             installedEnvironment(), "the admin's password\n");
        QVERIFY2(init.code == 0, qPrintable(init.err));

        QProcess server;
        QProcessEnvironment env = installedEnvironment();
        env.insert(u"EXAM_SITE"_s, site); // as the settings file would name it
        server.setProcessEnvironment(env);
        server.start(program, command);
        QVERIFY2(server.waitForStarted(), qPrintable(server.errorString()));
        ExamDatabase db;
        QVERIFY(db.open(test::serverConnection(site)));
        QTRY_VERIFY_WITH_TIMEOUT(!test::heartbeatStamp(db).isEmpty(), 20000);
        server.terminate();
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QVERIFY2(server.exitCode() == 0, server.readAllStandardError().constData());
        int rows = -1;
        test::heartbeatStamp(db, &rows);
        QCOMPARE(rows, 0);
    }

    // examlink under systemd: its standard error is the journal's stream, where its log
    // lines go with their priority, though it is no terminal.
    void linkLogsToTheJournal()
    {
        const QString site = m_work.filePath(u"link-site"_s);
        QVERIFY(QDir().mkpath(site));
        const QString journal = m_work.filePath(u"link-journal.txt"_s);
        QFile stream(journal);
        QVERIFY(stream.open(QIODevice::WriteOnly));
        struct stat st = {};
        QVERIFY(::fstat(stream.handle(), &st) == 0);
        stream.close();
        QProcessEnvironment env = installedEnvironment();
        env.insert(u"JOURNAL_STREAM"_s, u"%1:%2"_s.arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
        env.insert(u"EXAM_SITE"_s, site);
        QProcess link;
        link.setProcessEnvironment(env);
        link.setStandardErrorFile(journal, QIODevice::Append);
        link.start(inRoot(u"/usr/bin/examlink"_s));
        QVERIFY2(link.waitForStarted(), qPrintable(link.errorString()));
        const auto lines = [&] {
            QFile f(journal);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(lines().startsWith(u"<6>exam.setup: examlink started"_s), 10000);
        link.terminate();
        QVERIFY(link.waitForFinished(10000));
    }

    // systemd's own check of the units, where the machine has it: with their paths into the
    // tree, so that it checks the installed program and settings file.
    void unitVerifies_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("examserver") << u"examserver"_s;
        QTest::newRow("examlink") << u"examlink"_s;
    }
    void unitVerifies()
    {
        QFETCH(QString, service);
        const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QFile unit(inRoot(u"/usr/lib/systemd/system/%1.service"_s.arg(service)));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(unit.readAll());
        for (const QString &path : {u"/usr/bin/"_s + service, u"/etc/default/"_s + service}) {
            QVERIFY2(text.contains(u'=' + path), qPrintable(path));
            text.replace(u'=' + path, u'=' + inRoot(path));
        }
        QTemporaryDir units;
        QFile mapped(units.filePath(service + u".service"_s));
        QVERIFY(mapped.open(QIODevice::WriteOnly));
        mapped.write(text.toUtf8());
        mapped.close();
        const Run r = run(analyze, {u"verify"_s, mapped.fileName()});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.out + r.err));
    }
};

QTEST_GUILESS_MAIN(TestPackages)
#include "tst_packages.moc"
