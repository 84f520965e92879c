#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>

namespace exam {

class ExamDatabase;

// The rows of a table that a window lists: those whose field holds the value (项目大类
// "放射类"), or every row when the field is empty.
struct SheetView
{
    QString table;
    QString field;
    QString value;

    // The condition on the rows with its bound values; empty for every row.
    QString where() const;
    QVariantList values() const;

    // The rows the price list lists: those of the category ("放射类", "B超类", "心电图类"),
    // or every row when the department has none.
    static SheetView priceList(const QString &category);
    // The whole item catalogue.
    static SheetView itemCatalogue();
};

struct TransferResult
{
    bool ok = false;
    bool cancelled = false;
    int rows = 0;    // data rows written or imported
    int columns = 0; // columns written or read
    int leftOut = 0; // data rows of the workbook outside the view, not imported
    QString error;
};

// Exchanges the rows of a view with a workbook, on the calling thread and its connection.
//
// Export: row 1 holds the field names in table order (the hidden row key left out), each
// following row one record in table order, every cell as text; the dimensions file is
// written beside the workbook.
//
// Import: the data rows (row 2 on) of the first sheet replace the rows of the view, all
// or nothing, in one transaction: column j goes into field j, the table's auto number is
// left to the database. Into the view of one category only the workbook's rows of that
// category go; the others are left out and counted. How many rows and columns are read,
// the dimensions file beside the workbook tells (within the cells a workbook may bring,
// WorkbookReader::Limits), or without one the sheet's used range.
class SheetTransfer
{
public:
    using Progress = std::function<void(int done, int total)>;

    SheetTransfer(ExamDatabase &db, SheetView view);

    // Called now and then with the rows done and the rows in all; a total of 0 means
    // that the work is under way with no count yet (the workbook being read).
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // A set flag stops the work: an export leaves no workbook, an import no change.
    void setCancelFlag(const std::atomic_bool *cancel) { m_cancel = cancel; }

    TransferResult exportTo(const QString &path);
    TransferResult importFrom(const QString &path);

    // The fields of the view in table order, without the hidden row key.
    QStringList fields();
    // The auto-number field, which an import leaves to the database; empty if none.
    QString autoNumberField();

    // The file an export writes for a chosen name: workbooks are written as .xlsx, so a
    // name ending in .xls or without an extension gets ".xlsx".
    static QString workbookPath(const QString &chosen);

private:
    bool resolveTable(QString *error);
    bool cancelled() const;
    void report(int done, int total);
    static TransferResult failed(const QString &error);
    static TransferResult cancelledResult();

    ExamDatabase &m_db;
    SheetView m_view;
    QStringList m_fields;
    QString m_autoNumber;
    QString m_order;
    bool m_resolved = false;
    Progress m_progress;
    const std::atomic_bool *m_cancel = nullptr;
    int m_reportedPercent = -1;
};

} // namespace exam
