#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace exam {

// One run of examsetup: the parsed command line, the site folder (absolute) and the
// arguments that follow the command's name.
struct Invocation
{
    const QCommandLineParser &parser;
    QString site;
    QStringList arguments;
};

// A command of examsetup: its name, what it does (for --help, several lines allowed), and
// the function that runs it and returns the exit code (0 done, 1 failed, 2 wrong usage).
struct Command
{
    QString name;
    QString usage;
    int (*run)(const Invocation &);
    // Whether arguments may follow the name ("analyser add ..."); otherwise extra
    // arguments are a usage error.
    bool takesArguments = false;
};

// Every command, in the order --help lists them.
const QList<Command> &commands();
const Command *findCommand(const QString &name);
// "init, demo, … or join", for messages.
QString commandNames();
// The command part of --help.
QString commandHelp();

} // namespace exam
