/*
 * Terminal input and output for examsetup. It writes UTF-8 lines and flushes them at once, turns
 * an error into an "examsetup: " message plus an exit code, and reads single lines from standard
 * input with the line end removed. For passwords it reads with echo turned off. adminPassword and
 * restorePassphrase choose among an option, a plain standard input line and a hidden terminal
 * prompt, and report failure through the error out-parameter.
 */
#include "tools/terminal.h"

#include <QCommandLineParser>

#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace exam::terminal {

namespace {

// Strips every trailing '\n' and '\r', so "secret\r\n" becomes "secret". The bytes are decoded as
// UTF-8.
QString chomp(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

} // namespace

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    // Flushed so prompts and messages appear in order even when the stream is buffered by a pipe.
    std::fflush(stream);
}

int failWith(const QString &error, int code)
{
    printLine(stderr, u"examsetup: "_s + error);
    return code;
}

std::optional<QString> readLine()
{
    std::string line;
    // End of input or a read error gives nothing. An empty line gives an empty string, not
    // nothing.
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return chomp(line);
}

std::optional<QString> askHidden(const QString &prompt)
{
    // Without a terminal nothing is read, so piped input stays for readLine callers.
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    termios saved{};
    // If the terminal settings cannot be read, the line is still read, but with echo.
    const bool haveTerm = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards any input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    const std::optional<QString> line = readLine();
    if (haveTerm)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the line is ended here.
    std::fputc('\n', stderr);
    return line;
}

std::optional<QString> adminPassword(const QCommandLineParser &parser, QString *error)
{
    if (parser.isSet(u"admin-password"_s))
        return parser.value(u"admin-password"_s);
    if (parser.isSet(u"admin-password-stdin"_s)) {
        const auto line = readLine();
        if (!line)
            *error = u"no password on standard input"_s;
        return line;
    }
    const auto first = askHidden(u"Administrator password: "_s);
    if (!first) {
        *error =
            u"no administrator password given and no terminal to ask for one (use --admin-password)"_s;
        return std::nullopt;
    }
    const auto second = askHidden(u"Repeat the password: "_s);
    // A failed second read is reported the same way as two differing entries.
    if (!second || *second != *first) {
        *error = u"the passwords do not match"_s;
        return std::nullopt;
    }
    return first;
}

std::optional<QString> restorePassphrase(QString *error)
{
    // With a terminal the passphrase is asked without echo; otherwise one line of standard input
    // is taken, with no prompt printed.
    if (isatty(STDIN_FILENO)) {
        const auto typed = askHidden(u"Restore passphrase of the server: "_s);
        if (!typed)
            *error = u"no passphrase given"_s;
        return typed;
    }
    const auto line = readLine();
    if (!line)
        *error = u"no restore passphrase on standard input"_s;
    return line;
}

} // namespace exam::terminal
