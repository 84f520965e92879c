#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

struct lxw_workbook;
struct lxw_worksheet;
class QTemporaryFile;

namespace exam {

// Writes a workbook of one sheet, row after row from row 1, every cell as text. The
// columns are fitted to their longest text when the workbook is finished. The workbook is
// assembled beside its path and takes the path's place only when complete, so a failed
// or discarded write leaves an existing file as it was.
class XlsxWriter
{
public:
    explicit XlsxWriter(QString path);
    ~XlsxWriter(); // discards an unfinished workbook
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    bool open();
    // The next row; an empty text leaves its cell empty.
    bool writeRow(const QStringList &cells);
    // Fits the columns, saves the workbook and puts it in place of the path.
    bool finish();
    void discard();

    int rowsWritten() const { return m_row; }
    QString errorString() const { return m_error; }

    // The width that fits a text, in the sheet's character units: East Asian wide
    // characters count twice; of several lines the longest counts.
    static double fittedWidth(QStringView text);

private:
    bool fail(const QString &error);

    QString m_path;
    std::unique_ptr<QTemporaryFile> m_part;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QList<double> m_widths;
    int m_row = 0;
    QString m_error;
};

} // namespace exam
