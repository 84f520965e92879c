// examsetup: provisions a site (folder, settings, database) and administers it from the
// command line. The commands are in commands.cpp.

#include "common/logging.h"
#include "common/site.h"
#include "tools/analysercommands.h"
#include "tools/commands.h"
#include "tools/terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace exam;
using terminal::failWith;

// Every usage error (bad option, no command, unknown command, stray arguments, no site) returns
// exit code 2 before any command runs. Help returns 0. Otherwise the exit code is whatever the
// chosen command's run function returns.
int main(int argc, char *argv[])
{
    // The application object must exist before QCoreApplication::arguments() is read for parsing
    // below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"examsetup"_s);

    QCommandLineParser parser;
    // The command list comes from commandHelp(), so --help shows the commands in their listed
    // order above the option-specific notes.
    parser.setApplicationDescription(
        u"Provisions and administers a site of the examination system.\n\n"_s + commandHelp() +
        u"\nWithout --admin-password the password is asked on the terminal. init makes up the\n"
        "restore passphrases that are not given and shows them once. A join file holds\n"
        "the site's keys and database password: it is readable by its owner only; carry it\n"
        "to the workstation and delete it there after the join.\n\n"
        "On PostgreSQL the programs connect with TLS and check the server against the site's\n"
        "CA, which init makes with the server's certificate (or takes, --tls-cert) and the join\n"
        "file carries; --no-tls turns that off."_s);
    // Only the first positional argument names the command; any that follow are handed to the
    // command itself.
    parser.addPositionalArgument(u"command"_s, commandNames());
    const QCommandLineOption helpOption = parser.addHelpOption();
    parser.addOptions({
        {u"site"_s, u"The site folder (default: $EXAM_SITE)."_s, u"DIR"_s},
        {u"engine"_s, u"init: sqlite (default) or postgresql."_s, u"ENGINE"_s, u"sqlite"_s},
        {u"host"_s,
         u"init, PostgreSQL: server host (default 127.0.0.1); several, a primary and its "
         "standby, separated by commas (\"db1,db2:5433\"); export-join: the server's "
         "address for the other machines (default: the site's, or this machine's network "
         "address when the site's is a loopback address); standby-plan: the primary's."_s,
         u"H"_s},
        {u"port"_s, u"init, PostgreSQL: server port (default 5432)."_s, u"P"_s},
        {u"database"_s, u"init, PostgreSQL: database name (default EXAMSYSTEM)."_s, u"D"_s},
        {u"user"_s, u"init, PostgreSQL: login name (default postgres)."_s, u"U"_s},
        {u"password"_s, u"init, PostgreSQL: login password."_s, u"W"_s},
        {u"admin-password"_s, u"init, admin-password: the administrator's password."_s, u"PW"_s},
        {u"admin-password-stdin"_s,
         u"init, admin-password: read the administrator's password from standard input."_s},
        {u"force"_s, u"init: replace an existing database; join: replace the settings of a folder "
                     "that already is a site."_s},
        {u"output"_s, u"backup: the backup file to write; export-join: the join file to write."_s,
         u"FILE"_s},
        {u"from"_s,
         u"restore: the backup file to restore; join: the join file made by export-join "
         "on the server's site."_s,
         u"FILE"_s},
        {u"unverified"_s,
         u"restore: take a backup that keeps no digests (made by an older program), which "
         "cannot be verified."_s},
        {u"partial"_s,
         u"restore: take a backup of other tables than the server's (a workstation's), which "
         "replaces those it holds and leaves the others."_s},
        {u"wait-logout"_s,
         u"restore: ask the workstations still online to log out first, and wait up to "
         "SECONDS for them before restoring."_s,
         u"SECONDS"_s},
        {u"visits"_s, u"scale: the number of visits to add."_s, u"N"_s},
        {u"station-passphrase"_s, u"init, passphrase: the workstations' restore passphrase."_s,
         u"P"_s},
        {u"server-passphrase"_s, u"init, passphrase: the server's restore passphrase."_s, u"Q"_s},
        {u"no-tls"_s,
         u"init, PostgreSQL: the programs connect in the clear (a test network only)."_s},
        {u"tls-names"_s,
         u"init, certificate: the names and addresses of the database server's certificate, "
         "separated by commas (default: the server's address; for a loopback address this "
         "machine's names and addresses)."_s,
         u"N1,N2"_s},
        {u"tls-cert"_s,
         u"init, certificate: take this server certificate (PEM) instead of making one."_s,
         u"FILE"_s},
        {u"tls-key"_s, u"init, certificate: the key (PEM) of --tls-cert."_s, u"FILE"_s},
        {u"tls-ca"_s, u"init, certificate: the CA certificate (PEM) that signed --tls-cert."_s,
         u"FILE"_s},
        {u"standby-host"_s, u"standby-plan: the standby's address."_s, u"H"_s},
    });
    // The analyser commands' options join the same parser, so a single parse accepts both sets.
    parser.addOptions(analyserOptions());
    // parse() rather than process(): errors come back here and leave through failWith with code 2,
    // and --help is not handled by the parser, hence the explicit check next.
    if (!parser.parse(QCoreApplication::arguments()))
        return failWith(parser.errorText(), 2);
    // Help is checked before the command and the site, so "examsetup --help" works with neither
    // given.
    if (parser.isSet(helpOption)) {
        terminal::printLine(stdout, parser.helpText());
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return failWith(u"give one command: %1 (see --help)"_s.arg(commandNames()), 2);
    const Command *command = findCommand(positional.first());
    if (!command)
        return failWith(u"unknown command \"%1\" (%2)"_s.arg(positional.first(), commandNames()),
                        2);
    // For example, "examsetup init extra" is a usage error unless init's Command sets
    // takesArguments.
    if (positional.size() > 1 && !command->takesArguments)
        return failWith(u"give one command: %1 (see --help)"_s.arg(commandNames()), 2);
    // --site wins over $EXAM_SITE. An option given with an empty value falls through to the
    // environment variable.
    QString site = parser.value(u"site"_s);
    if (site.isEmpty())
        site = qEnvironmentVariable("EXAM_SITE");
    if (site.isEmpty())
        return failWith(u"no site folder given (use --site DIR)"_s, 2);
    // Made absolute here so commands get the same folder whatever the working directory, as
    // Invocation expects.
    site = QDir(site).absolutePath();
    // The administration of an existing site (backups, restores, upgrades) goes into its
    // log; a site being made gets nothing before it exists.
    if (QFileInfo::exists(QDir(site).filePath(Site::keysIniName()))) {
        Site::setDir(site);
        LogFile::startForProgram(u"examsetup"_s);
        qCInfo(lcSetup).noquote() << "command:" << command->name;
    }
    // positional.mid(1) drops the command's name. For a command that takes no arguments the
    // earlier check leaves it empty.
    return command->run({parser, site, positional.mid(1)});
}
