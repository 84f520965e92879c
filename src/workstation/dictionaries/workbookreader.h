#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>

namespace exam {

// Reads the cell texts of the first sheet of a workbook: an .xlsx file (shared and
// inline strings, numbers, formula results) or an old .xls file. Which of the two a file
// is, its content tells, not its name. Numbers read as the text a sheet shows for them
// in its general format ("120", "12.5").
class WorkbookReader
{
public:
    // Reads the whole first sheet; false with errorString() when the file cannot be read.
    // A set cancel flag stops the reading (false, with the reason "cancelled").
    bool open(const QString &path, const std::atomic_bool *cancel = nullptr);
    QString errorString() const { return m_error; }
    bool wasCancelled() const { return m_cancelled; }

    // The used range: the last row and the last column that hold a text.
    int rowCount() const { return int(m_rows.size()); }
    int columnCount() const { return m_columns; }

    // The text of a cell, counted from 1; empty outside the used range.
    QString text(int column, int row) const;
    // The text of a cell named in the A1 scheme ("B7").
    QString text(QStringView cellName) const;

    // The text a sheet shows for a number in its general format.
    static QString numberText(double value);

private:
    bool readXlsx(const QString &path);
    bool readXls(const QString &path);
    void setCell(int column, int row, const QString &text);
    bool cancelled() const;
    bool fail(const QString &error);
    void trim();

    QList<QStringList> m_rows;
    int m_columns = 0;
    const std::atomic_bool *m_cancel = nullptr;
    bool m_cancelled = false;
    QString m_error;
};

} // namespace exam
