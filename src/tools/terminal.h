#pragma once

#include <QString>

#include <cstdio>
#include <optional>

class QCommandLineParser;

// What examsetup says and asks on the terminal.
namespace exam::terminal {

void printLine(FILE *stream, const QString &text);
// Prints "examsetup: error" to standard error and returns the exit code.
int failWith(const QString &error, int code = 1);
// Reads one line from the terminal without echo; nothing when there is no terminal.
std::optional<QString> askHidden(const QString &prompt);
// One line of standard input, without its line end.
std::optional<QString> readLine();
// The administrator password: --admin-password, one line of standard input
// (--admin-password-stdin), or asked twice on the terminal.
std::optional<QString> adminPassword(const QCommandLineParser &parser, QString *error);
// The server's restore passphrase: asked on the terminal, or one line of standard input
// when that is not a terminal (a scheduled job).
std::optional<QString> restorePassphrase(QString *error);

} // namespace exam::terminal
