#pragma once

#include <QString>

#include <atomic>
#include <functional>

namespace exam {

// Reads the first sheet of an old .xls workbook in a child process: the program
// examxlsread, installed beside the running program. The library that reads these files
// (libfreexl) has faulted on crafted ones; in a child of its own a fault can neither crash
// nor corrupt the workstation, and the workbook is refused like any unreadable one. The
// child runs with limits of time and memory and may write no files; its output is checked
// frame by frame (xlsframes.h) before a cell is taken.
class XlsReaderProcess
{
public:
    // Takes the text of a cell; false stops the reading (the taker keeps the reason).
    using CellTaker = std::function<bool(int column, int row, const QString &text)>;

    struct Limits
    {
        int milliseconds = 60000;        // the whole reading
        qint64 memory = qint64(1) << 30; // the child's address space
    };

    static QString programName(); // "examxlsread"
    // The program run: programName() beside the running program (a build), else in the
    // installed helpers' folder (<prefix>/libexec/examsystem from <prefix>/bin), unless
    // one is set (for tests and tools that are not installed beside it).
    static QString program();
    static void setProgram(const QString &path);

    void setLimits(const Limits &limits) { m_limits = limits; }

    // Hands each cell of the file that holds a text to `take`, reading at most `maxBytes`
    // of the child's output. False on a failure of the file, of the child or of its
    // output (errorString()), on a cancel (wasCancelled()), or when `take` refused a cell
    // (errorString() empty).
    bool read(const QString &path, qint64 maxBytes, const std::atomic_bool *cancel,
              const CellTaker &take);
    QString errorString() const { return m_error; }
    bool wasCancelled() const { return m_cancelled; }

private:
    bool fail(const QString &error);

    Limits m_limits;
    QString m_error;
    bool m_cancelled = false;
};

} // namespace exam
