/*
 * Writes a one-sheet .xlsx through libxlsxwriter into a temporary part file in the target's
 * folder, then renames it over the target. open() makes the part file and the workbook. writeRow()
 * writes each nonempty cell of the next row as an escaped string and records the widest text in
 * each column. finish() sets the column widths, closes the workbook into the part file and renames
 * it. discard(), which also runs in the destructor and at the start of open(), closes any
 * unfinished workbook and removes the part file.
 */
#include "workstation/dictionaries/xlsxwriter.h"

#include "workstation/dictionaries/cellreference.h"
#include "workstation/dictionaries/celltextescape.h"

#include <xlsxwriter/utility.h>
#include <xlsxwriter/workbook.h>
#include <xlsxwriter/worksheet.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The widest a column can be made.
constexpr double kMaxWidth = 255.0;

// Code points counted two columns wide, among them Hangul, CJK ideographs, fullwidth forms and the
// supplementary ideograph planes from U+20000.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

QString libraryError(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

XlsxWriter::XlsxWriter(QString path)
    : m_path(std::move(path))
{
}

XlsxWriter::~XlsxWriter()
{
    discard();
}

bool XlsxWriter::fail(const QString &error)
{
    m_error = error;
    return false;
}

// A surrogate pair counts as one character. A line break of either kind restarts the count. For
// example, "ab\n中文x" gives 2 for its first line and 2 + 2 + 1 = 5 for its second, so the result is
// 5.
double XlsxWriter::fittedWidth(QStringView text)
{
    double widest = 0;
    double line = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (c == u'\n' || c == u'\r') {
            line = 0;
            continue;
        }
        line += isWide(c) ? 2 : 1;
        widest = std::max(widest, line);
    }
    return widest;
}

bool XlsxWriter::open()
{
    discard();
    m_error.clear();
    const QFileInfo target(m_path);
    // The workbook is assembled under a name of its own in the target folder, so that
    // putting it in place is a rename within one file system.
    m_part = std::make_unique<QTemporaryFile>(
        target.dir().filePath(target.fileName() + u".XXXXXX.part"_s));
    // The file is created only to reserve a unique name, then closed so that libxlsxwriter can
    // write to it by name. The QTemporaryFile still removes it when destroyed, unless autoRemove
    // is turned off.
    if (!m_part->open())
        return fail(u"无法创建文件："_s + QDir::toNativeSeparators(m_path) + u"\n"_s +
                    m_part->errorString());
    m_part->close();
    const QByteArray name = QFile::encodeName(m_part->fileName());
    lxw_workbook_options options{};
    // Constant-memory mode writes rows out as it goes, so rows must come in increasing order,
    // which writeRow() keeps by only ever moving m_row forward.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_FALSE;
    m_workbook = workbook_new_opt(name.constData(), &options);
    if (!m_workbook)
        return fail(u"无法创建工作簿"_s);
    m_sheet = workbook_add_worksheet(m_workbook, nullptr);
    if (!m_sheet)
        return fail(u"无法创建工作表"_s);
    return true;
}

bool XlsxWriter::writeRow(const QStringList &cells)
{
    if (!m_sheet)
        return fail(u"工作簿未打开"_s);
    // m_row counts from 0, so it must stay below LXW_ROW_MAX, the number of rows a sheet has.
    if (m_row >= LXW_ROW_MAX)
        return fail(u"行数超过工作表的上限 %1"_s.arg(LXW_ROW_MAX));
    if (cells.size() > LXW_COL_MAX)
        return fail(u"列数超过工作表的上限 %1"_s.arg(LXW_COL_MAX));
    // Widths grow to the widest row seen and are kept until discard().
    if (m_widths.size() < cells.size())
        m_widths.resize(cells.size(), 0.0);
    for (int col = 0; col < cells.size(); ++col) {
        const QString &text = cells.at(col);
        if (text.isEmpty())
            continue;
        // The escaped text is written, but the width below is measured on the text as given.
        const QByteArray utf8 = CellTextEscape::escapeLookalikes(text).toUtf8();
        const lxw_error error = worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(col),
                                                       utf8.constData(), nullptr);
        if (error != LXW_NO_ERROR)
            return fail(u"无法写入单元格 %1：%2"_s.arg(CellReference::cellName(col + 1, m_row + 1),
                                                       libraryError(error)));
        m_widths[col] = std::max(m_widths.at(col), fittedWidth(text));
    }
    ++m_row;
    return true;
}

bool XlsxWriter::finish()
{
    if (!m_workbook)
        return fail(u"工作簿未打开"_s);
    for (int col = 0; col < m_widths.size(); ++col) {
        const double width = m_widths.at(col);
        // Only columns that hold some text get a width. The +1 leaves a margin and 255 is the cap:
        // a line of 300 narrow characters gives 255.
        if (width > 0)
            worksheet_set_column(m_sheet, lxw_col_t(col), lxw_col_t(col),
                                 std::min(width + 1, kMaxWidth), nullptr);
    }
    const lxw_error error = workbook_close(m_workbook);
    // The pointers are cleared whatever the result, so that discard() never closes the workbook a
    // second time.
    m_workbook = nullptr;
    m_sheet = nullptr;
    if (error != LXW_NO_ERROR) {
        // On failure the part file is removed, and an existing file at the path is left untouched.
        discard();
        return fail(u"无法保存工作簿：%1"_s.arg(libraryError(error)));
    }
    const QByteArray from = QFile::encodeName(m_part->fileName());
    const QByteArray to = QFile::encodeName(m_path);
    // rename() replaces an existing workbook in one step.
    if (std::rename(from.constData(), to.constData()) != 0) {
        // The message is read before discard(), which could change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return fail(u"无法保存文件："_s + QDir::toNativeSeparators(m_path) + u"\n"_s + reason);
    }
    // The file now lives under the target's name, so the QTemporaryFile must not try to remove it.
    m_part->setAutoRemove(false);
    m_part.reset();
    // A file made for the workbook alone, with the permissions of a file created here.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

void XlsxWriter::discard()
{
    // Only an unfinished workbook is still held here; finish() has already cleared a closed one.
    if (m_workbook) {
        // libxlsxwriter has no way to drop a workbook: it is closed into the part file,
        // which is then removed.
        workbook_close(m_workbook);
        m_workbook = nullptr;
        m_sheet = nullptr;
    }
    m_part.reset(); // removes the part file
    m_widths.clear();
    // The next open() starts again from row 1.
    m_row = 0;
}

} // namespace exam
