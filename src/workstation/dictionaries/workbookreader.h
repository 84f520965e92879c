#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <atomic>

namespace exam {

// Reads the cell texts of the first sheet of a workbook: an .xlsx file (shared and
// inline strings, numbers, formula results) or an old .xls file, which a child process
// reads (XlsReaderProcess). Which of the two a file is, its content tells, not its name.
// Numbers read as the text a sheet shows for them in its general format ("120", "12.5").
//
// Workbooks come from outside: only the cells that hold a text are kept, so a cell far
// to the right costs no more than one at the left, and a workbook that would bring more
// than its limits allow is refused, as is a text that no database column keeps.
class WorkbookReader
{
public:
    // What one workbook may bring.
    struct Limits
    {
        // Cells that hold a text.
        qsizetype cells = 2'000'000;
        // The parts of an .xlsx unpacked; what the reader of an .xls gives.
        qint64 bytes = qint64(256) << 20;
    };

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }

    // Reads the whole first sheet; false with errorString() when the file cannot be read.
    // A set cancel flag stops the reading (false, with the reason "cancelled").
    bool open(const QString &path, const std::atomic_bool *cancel = nullptr);
    QString errorString() const { return m_error; }
    bool wasCancelled() const { return m_cancelled; }

    // The used range: the last row and the last column that hold a text.
    int rowCount() const { return m_rowCount; }
    int columnCount() const { return m_columnCount; }

    // The text of a cell, counted from 1; empty outside the used range.
    QString text(int column, int row) const;
    // The text of a cell named in the A1 scheme ("B7").
    QString text(QStringView cellName) const;

    // The text a sheet shows for a number in its general format.
    static QString numberText(double value);
    // The refusals of a workbook over its limits.
    static QString tooManyCellsText(qsizetype cells);
    static QString tooManyBytesText(qint64 bytes);

private:
    struct Cell
    {
        int row = 0;
        int column = 0;
        QString text;
    };

    bool readXlsx(const QString &path);
    bool readXls(const QString &path);
    // Keeps the text of a cell; false (failed) past the limits or for a text that no
    // database column keeps.
    bool addCell(int column, int row, const QString &text);
    // Puts the cells in order of rows, then columns; of a cell given twice the last counts.
    void finish();
    bool cancelled() const;
    bool fail(const QString &error);

    Limits m_limits;
    QList<Cell> m_cells; // in order once read
    bool m_inOrder = true;
    int m_rowCount = 0;
    int m_columnCount = 0;
    const std::atomic_bool *m_cancel = nullptr;
    bool m_cancelled = false;
    QString m_error;
};

} // namespace exam
