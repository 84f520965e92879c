// examsetup: provisions a site (folder, settings, database) and administers it from the
// command line.

#include "backup/backupengine.h"
#include "backup/restorepassphrase.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "provisioning/provisioning.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int failWith(const QString &error, int code = 1)
{
    printLine(stderr, u"examsetup: "_s + error);
    return code;
}

QString chomp(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

// Reads one line from the terminal without echo; nothing when there is no terminal.
std::optional<QString> askHidden(const QString &prompt)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    termios saved{};
    const bool haveTerm = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (haveTerm)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    if (!got)
        return std::nullopt;
    return chomp(line);
}

// The administrator password: the option, one line of standard input, or asked twice on
// the terminal.
std::optional<QString> adminPassword(const QCommandLineParser &parser, QString *error)
{
    if (parser.isSet(u"admin-password"_s))
        return parser.value(u"admin-password"_s);
    if (parser.isSet(u"admin-password-stdin"_s)) {
        std::string line;
        if (!std::getline(std::cin, line)) {
            *error = u"no password on standard input"_s;
            return std::nullopt;
        }
        return chomp(line);
    }
    const auto first = askHidden(u"Administrator password: "_s);
    if (!first) {
        *error = u"no administrator password given and no terminal to ask for one (use --admin-password)"_s;
        return std::nullopt;
    }
    const auto second = askHidden(u"Repeat the password: "_s);
    if (!second || *second != *first) {
        *error = u"the passwords do not match"_s;
        return std::nullopt;
    }
    return first;
}

// The restore passphrase: asked on the terminal, or one line of standard input when that
// is not a terminal (a scheduled job).
std::optional<QString> restorePassphrase(QString *error)
{
    if (isatty(STDIN_FILENO)) {
        const auto typed = askHidden(u"Restore passphrase of the server: "_s);
        if (!typed)
            *error = u"no passphrase given"_s;
        return typed;
    }
    std::string line;
    if (!std::getline(std::cin, line)) {
        *error = u"no restore passphrase on standard input"_s;
        return std::nullopt;
    }
    return chomp(line);
}

// The passphrase options of init and passphrase; "generated" lists the ones made up.
struct PassphraseChoice
{
    QString station;
    QString server;
    QStringList generated;
};

PassphraseChoice choosePassphrases(const QCommandLineParser &parser, bool generateMissing)
{
    PassphraseChoice c;
    c.station = parser.value(u"station-passphrase"_s);
    c.server = parser.value(u"server-passphrase"_s);
    if (generateMissing && c.station.isEmpty()) {
        c.station = RestorePassphrase::generate();
        c.generated << u"Restore passphrase of the workstations: "_s + c.station;
    }
    if (generateMissing && c.server.isEmpty()) {
        c.server = RestorePassphrase::generate();
        c.generated << u"Restore passphrase of the server: "_s + c.server;
    }
    return c;
}

void printGenerated(const PassphraseChoice &choice)
{
    for (const QString &line : choice.generated)
        printLine(stdout, line);
    if (!choice.generated.isEmpty())
        printLine(stdout, u"(shown this once; only their hashes are kept)"_s);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"examsetup"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Provisions and administers a site of the examination system.\n\n"
        "Commands:\n"
        "  init            create the site folder, its settings files and the database\n"
        "                  (SQLite in the site folder, or PostgreSQL) with the administrator\n"
        "  demo            add the demo catalogue, price list and operators\n"
        "  scale           add --visits N synthetic visits (for benchmarks)\n"
        "  admin-password  set a new password for the administrator\n"
        "  passphrase      set the restore passphrases (--station-passphrase, --server-passphrase;\n"
        "                  both made up and shown once when neither is given)\n"
        "  backup          back up the server's tables into --output FILE\n"
        "  restore         restore the server's tables from --from FILE; the server's restore\n"
        "                  passphrase is asked on the terminal or read from standard input\n"
        "  export-join     on the server's site (PostgreSQL): write --output FILE, the join\n"
        "                  file with the site's keys and connection (--host: the server's\n"
        "                  address as the other machines reach it)\n"
        "  join            make a workstation folder --site DIR from --from FILE; the\n"
        "                  connection is checked first\n\n"
        "Without --admin-password the password is asked on the terminal. init makes up the\n"
        "restore passphrases that are not given and shows them once. A join file holds\n"
        "the site's keys and database password: it is readable by its owner only; carry it\n"
        "to the workstation and delete it there after the join."_s);
    parser.addPositionalArgument(u"command"_s, u"init, demo, scale, admin-password, passphrase, backup, restore, export-join or join"_s);
    const QCommandLineOption helpOption = parser.addHelpOption();
    parser.addOptions({
        {u"site"_s, u"The site folder (default: $EXAM_SITE)."_s, u"DIR"_s},
        {u"engine"_s, u"init: sqlite (default) or postgresql."_s, u"ENGINE"_s, u"sqlite"_s},
        {u"host"_s, u"init, PostgreSQL: server host (default 127.0.0.1); export-join: the server's "
                    "address for the other machines (default: the site's, or this machine's network "
                    "address when the site's is a loopback address)."_s, u"H"_s},
        {u"port"_s, u"init, PostgreSQL: server port (default 5432)."_s, u"P"_s},
        {u"database"_s, u"init, PostgreSQL: database name (default EXAMSYSTEM)."_s, u"D"_s},
        {u"user"_s, u"init, PostgreSQL: login name (default postgres)."_s, u"U"_s},
        {u"password"_s, u"init, PostgreSQL: login password."_s, u"W"_s},
        {u"admin-password"_s, u"init, admin-password: the administrator's password."_s, u"PW"_s},
        {u"admin-password-stdin"_s, u"init, admin-password: read the administrator's password from standard input."_s},
        {u"force"_s, u"init: replace an existing database; join: replace the settings of a folder "
                     "that already is a site."_s},
        {u"output"_s, u"backup: the backup file to write; export-join: the join file to write."_s, u"FILE"_s},
        {u"from"_s, u"restore: the backup file to restore; join: the join file made by export-join "
                    "on the server's site."_s, u"FILE"_s},
        {u"visits"_s, u"scale: the number of visits to add."_s, u"N"_s},
        {u"station-passphrase"_s, u"init, passphrase: the workstations' restore passphrase."_s, u"P"_s},
        {u"server-passphrase"_s, u"init, passphrase: the server's restore passphrase."_s, u"Q"_s},
    });
    if (!parser.parse(QCoreApplication::arguments()))
        return failWith(parser.errorText(), 2);
    if (parser.isSet(helpOption)) {
        printLine(stdout, parser.helpText());
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return failWith(u"give one command: init, demo, scale, admin-password, passphrase, backup, restore, export-join or join (see --help)"_s, 2);
    const QString command = positional.first();
    QString site = parser.value(u"site"_s);
    if (site.isEmpty())
        site = qEnvironmentVariable("EXAM_SITE");
    if (site.isEmpty())
        return failWith(u"no site folder given (use --site DIR)"_s, 2);
    site = QDir(site).absolutePath();

    Provisioner provisioner;
    if (command == u"init"_s) {
        SiteOptions options;
        options.siteDir = site;
        const QString engine = parser.value(u"engine"_s).toLower();
        if (engine == u"postgresql"_s || engine == u"postgres"_s) {
            options.engine = Engine::PostgreSql;
        } else if (engine != u"sqlite"_s) {
            return failWith(u"unknown engine \"%1\" (sqlite or postgresql)"_s.arg(engine), 2);
        } else {
            for (const QString &name : {u"host"_s, u"port"_s, u"database"_s, u"user"_s, u"password"_s}) {
                if (parser.isSet(name))
                    return failWith(u"--%1 needs --engine postgresql"_s.arg(name), 2);
            }
        }
        if (parser.isSet(u"host"_s))
            options.host = parser.value(u"host"_s);
        if (parser.isSet(u"port"_s)) {
            bool ok = false;
            options.port = parser.value(u"port"_s).toInt(&ok);
            if (!ok || options.port <= 0 || options.port > 65535)
                return failWith(u"invalid port \"%1\""_s.arg(parser.value(u"port"_s)), 2);
        }
        if (parser.isSet(u"database"_s))
            options.database = parser.value(u"database"_s);
        if (parser.isSet(u"user"_s))
            options.user = parser.value(u"user"_s);
        options.password = parser.value(u"password"_s);
        options.force = parser.isSet(u"force"_s);
        QString error;
        const auto password = adminPassword(parser, &error);
        if (!password)
            return failWith(error, 2);
        options.adminPassword = *password;
        const PassphraseChoice passphrases = choosePassphrases(parser, true);
        options.stationPassphrase = passphrases.station;
        options.serverPassphrase = passphrases.server;
        if (!provisioner.init(options))
            return failWith(provisioner.errorString());
        printLine(stdout, u"Site: "_s + site);
        printLine(stdout, u"Database: "_s
                              + (options.engine == Engine::Sqlite
                                     ? u"SQLite, in the site folder"_s
                                     : u"PostgreSQL %1 at %2:%3"_s.arg(options.database, options.host)
                                           .arg(options.port)));
        printLine(stdout, u"Administrator: "_s + Provisioner::adminName());
        printGenerated(passphrases);
        return 0;
    }
    if (command == u"demo"_s) {
        if (!provisioner.demo(site))
            return failWith(provisioner.errorString());
        printLine(stdout, u"Demo catalogue, price list and operators are in place (operators' password: %1)"_s
                              .arg(Provisioner::demoPassword()));
        return 0;
    }
    if (command == u"scale"_s) {
        bool ok = false;
        const qint64 visits = parser.value(u"visits"_s).toLongLong(&ok);
        if (!ok || visits <= 0)
            return failWith(u"scale needs --visits N with N > 0"_s, 2);
        if (visits >= 10000) {
            provisioner.setProgress([](qint64 done, qint64 total) {
                if (done % 10000 == 0 || done == total)
                    printLine(stderr, u"scale: %1 / %2 visits"_s.arg(done).arg(total));
            });
        }
        QElapsedTimer timer;
        timer.start();
        if (!provisioner.scale(site, visits))
            return failWith(provisioner.errorString());
        const double seconds = std::max<qint64>(timer.elapsed(), 1) / 1000.0;
        const ScaleFigures f = provisioner.lastScale();
        printLine(stdout, u"%1 visits, %2 requests, %3 log rows in %4 s (%5 rows/s)"_s.arg(f.visits)
                              .arg(f.requests)
                              .arg(f.logRows)
                              .arg(seconds, 0, 'f', 2)
                              .arg(qint64(f.rows() / seconds)));
        return 0;
    }
    if (command == u"admin-password"_s) {
        QString error;
        const auto password = adminPassword(parser, &error);
        if (!password)
            return failWith(error, 2);
        if (!provisioner.setAdminPassword(site, *password))
            return failWith(provisioner.errorString());
        printLine(stdout, u"The password of %1 is changed."_s.arg(Provisioner::adminName()));
        return 0;
    }
    if (command == u"passphrase"_s) {
        const bool given = parser.isSet(u"station-passphrase"_s) || parser.isSet(u"server-passphrase"_s);
        const PassphraseChoice passphrases = choosePassphrases(parser, !given);
        if (given && passphrases.station.isEmpty() && passphrases.server.isEmpty())
            return failWith(u"a restore passphrase must not be empty"_s, 2);
        if (!provisioner.setRestorePassphrases(site, passphrases.station, passphrases.server))
            return failWith(provisioner.errorString());
        printGenerated(passphrases);
        if (!passphrases.station.isEmpty() && passphrases.generated.isEmpty())
            printLine(stdout, u"The workstations' restore passphrase is changed."_s);
        if (!passphrases.server.isEmpty() && passphrases.generated.isEmpty())
            printLine(stdout, u"The server's restore passphrase is changed."_s);
        return 0;
    }
    if (command == u"backup"_s || command == u"restore"_s) {
        const bool backup = command == u"backup"_s;
        const QString option = backup ? u"output"_s : u"from"_s;
        if (parser.value(option).isEmpty())
            return failWith(u"%1 needs --%2 FILE"_s.arg(command, option), 2);
        const QString file = QDir(parser.value(option)).absolutePath();
        Site::setDir(site);
        if (!backup) {
            // The passphrase comes first: a wrong one touches nothing.
            const QString keys = QDir(site).filePath(Site::keysIniName());
            if (!RestorePassphrase::isSet(keys, RestorePassphrase::Kind::Server))
                return failWith(u"the server has no restore passphrase; set one with examsetup passphrase"_s);
            QString error;
            const auto passphrase = restorePassphrase(&error);
            if (!passphrase)
                return failWith(error, 2);
            if (!RestorePassphrase::verify(keys, RestorePassphrase::Kind::Server, *passphrase))
                return failWith(u"wrong restore passphrase"_s);
        }
        ExamDatabase db;
        if (!provisioner.openDatabase(site, db))
            return failWith(provisioner.errorString());
        BackupEngine engine(CopySet::Server);
        QElapsedTimer timer;
        timer.start();
        CopyOutcome out;
        if (!backup)
            out = engine.restore(db, file);
        else if (SiteConnection::isFileMode(ServerConfig(site)))
            out = engine.snapshot(db, file);
        else
            out = engine.backup(db, QDir(site).filePath(Site::backupTemplateName()), file);
        if (!out.ok())
            return failWith(u"%1 failed: %2"_s.arg(command, out.error));
        const double seconds = timer.elapsed() / 1000.0;
        printLine(stdout, (backup ? u"Backed up %1 rows into %2 in %3 s"_s : u"Restored %1 rows from %2 in %3 s"_s)
                              .arg(out.rows)
                              .arg(file)
                              .arg(seconds, 0, 'f', 1));
        return 0;
    }
    if (command == u"export-join"_s) {
        if (!parser.isSet(u"output"_s))
            return failWith(u"export-join needs --output FILE"_s, 2);
        if (!provisioner.exportJoin(site, parser.value(u"output"_s), parser.value(u"host"_s)))
            return failWith(provisioner.errorString());
        printLine(stdout, u"Join file: %1 (server %2); readable by its owner only"_s
                              .arg(QDir(parser.value(u"output"_s)).absolutePath(), provisioner.exportedServer()));
        return 0;
    }
    if (command == u"join"_s) {
        if (!parser.isSet(u"from"_s))
            return failWith(u"join needs --from FILE (made by export-join on the server's site)"_s, 2);
        if (!provisioner.join(site, parser.value(u"from"_s), parser.isSet(u"force"_s)))
            return failWith(provisioner.errorString());
        printLine(stdout, u"Workstation folder: %1; start examstation --site \"%1\""_s.arg(site));
        return 0;
    }
    return failWith(u"unknown command \"%1\" (init, demo, scale, admin-password, passphrase, backup, restore, export-join or join)"_s.arg(command), 2);
}
