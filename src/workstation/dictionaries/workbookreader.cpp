/*
 * Reads the first sheet of a workbook into a list of non-empty cells, kept in row-then-column
 * order. open checks the first bytes and hands zip packages to readXlsx, which unpacks parts under
 * a byte budget and follows the relationships, shared strings and sheet XML. Other workbooks go to
 * readXls, which gets its cells from an XlsReaderProcess. Both readers feed addCell, which applies
 * the cell limit and the database's character check. finish sorts and removes duplicates when
 * cells came out of order, so text() can binary-search, and fail clears everything read.
 */
#include "workstation/dictionaries/workbookreader.h"

#include "common/examdatabase.h"
#include "workstation/dictionaries/cellreference.h"
#include "workstation/dictionaries/celltextescape.h"
#include "workstation/dictionaries/xlsreaderprocess.h"
#include "workstation/dictionaries/xmlscanner.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The limits of a sheet.
constexpr int kMaxRows = 1048576;
// Letter and digit accumulation in parseCellName stops once a value passes these limits, which
// also keeps the int from overflowing.
constexpr int kMaxColumns = 16384;

QString cancelledText()
{
    return u"已取消"_s;
}

// The text of a rich text element (<si>, <is>): its <t> runs, without phonetic guides.
QString readRichText(XmlScanner &xml)
{
    // Called with the scanner just inside the opening element: depth 1 stands for that element,
    // and the loop returns after consuming its end tag.
    QString text;
    int depth = 1;
    // Counts nested rPh elements so that runs inside a phonetic guide are skipped:
    // <si><t>A</t><rPh><t>x</t></rPh></si> gives "A".
    int phonetic = 0;
    bool inRun = false;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.next()) {
        case XmlScanner::StartElement:
            ++depth;
            if (xml.name() == "rPh")
                ++phonetic;
            else if (xml.name() == "t" && phonetic == 0)
                inRun = true;
            break;
        case XmlScanner::EndElement:
            --depth;
            if (xml.name() == "rPh")
                --phonetic;
            else if (xml.name() == "t")
                inRun = false;
            break;
        case XmlScanner::Text:
            if (inRun)
                text += xml.text();
            break;
        default:
            break;
        }
    }
    // Unescaping is applied once, to the joined text of all runs.
    return CellTextEscape::unescape(text);
}

// The text of an element that holds only text (<v>).
QString readPlainText(XmlScanner &xml)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.next()) {
        case XmlScanner::StartElement:
            ++depth;
            break;
        case XmlScanner::EndElement:
            --depth;
            break;
        case XmlScanner::Text:
            // Only text directly inside the element is kept; text of any nested child is dropped.
            if (depth == 1)
                text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

QString smallPartError(const QXmlStreamReader &xml, const QString &part)
{
    return u"工作簿已损坏（%1 第 %2 行）：%3"_s.arg(part)
        .arg(xml.lineNumber())
        .arg(xml.errorString());
}

QString xmlError(const XmlScanner &xml, const QString &part)
{
    return u"工作簿已损坏（%1 第 %2 行）：%3"_s.arg(part)
        .arg(xml.errorLine())
        .arg(xml.errorString());
}

// The parts of a workbook, unpacked up to a number of bytes in all.
class ZipArchive
{
public:
    // The budget starts at the limit, and each read subtracts the part's declared uncompressed
    // size, so all parts read together stay within the limit.
    explicit ZipArchive(qint64 limit)
        : m_limit(limit)
        , m_budget(limit)
    {
    }
    ~ZipArchive()
    {
        // zip_discard closes the archive without writing anything back.
        if (m_zip)
            zip_discard(m_zip);
    }

    bool open(const QString &path, QString *error)
    {
        int code = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!m_zip) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, code);
            *error = u"工作簿已损坏：%1"_s.arg(QString::fromUtf8(zip_error_strerror(&ze)));
            zip_error_fini(&ze);
            return false;
        }
        return true;
    }

    bool contains(const QString &name) const
    {
        // ZIP_FL_NOCASE matches part names without regard to case, here and in read.
        return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
    }

    bool read(const QString &name, QByteArray *bytes, QString *error)
    {
        const QByteArray entry = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip, entry.constData(), ZIP_FL_NOCASE, &st) != 0) {
            *error = u"工作簿已损坏：缺少 %1"_s.arg(name);
            return false;
        }
        if ((st.valid & ZIP_STAT_SIZE) == 0) {
            *error = u"工作簿已损坏：%1 的大小不可读"_s.arg(name);
            return false;
        }
        // Checked against the declared size before anything is unpacked: with a 64 MB limit,
        // reading parts of 40 MB and then 30 MB fails on the second.
        if (st.size > zip_uint64_t(m_budget)) {
            *error = WorkbookReader::tooManyBytesText(m_limit);
            return false;
        }
        m_budget -= qint64(st.size);
        zip_file_t *file = zip_fopen(m_zip, entry.constData(), ZIP_FL_NOCASE);
        if (!file) {
            *error = u"工作簿已损坏：%1"_s.arg(QString::fromUtf8(zip_strerror(m_zip)));
            return false;
        }
        // The buffer takes the declared size; got is compared with it below, so a short read
        // counts as damage.
        bytes->resize(qsizetype(st.size));
        const zip_int64_t got = zip_fread(file, bytes->data(), st.size);
        const QString reason = got < 0 ? QString::fromUtf8(zip_file_strerror(file)) : QString();
        // Closing checks the CRC of what was read.
        const int closed = zip_fclose(file);
        if (got < 0 || zip_uint64_t(got) != st.size || closed != 0) {
            QString why = reason;
            // The reason comes from the read first, then from the close code, and otherwise falls
            // back to a generic text.
            if (why.isEmpty() && closed != 0) {
                zip_error_t ze;
                zip_error_init_with_code(&ze, closed);
                why = QString::fromUtf8(zip_error_strerror(&ze));
                zip_error_fini(&ze);
            }
            if (why.isEmpty())
                why = u"内容不完整"_s;
            *error = u"工作簿已损坏（%1）：%2"_s.arg(name, why);
            return false;
        }
        return true;
    }

private:
    zip_t *m_zip = nullptr;
    const qint64 m_limit;
    qint64 m_budget;
};

struct Relationship
{
    QString type;
    QString target;
};

// The relationships of a part (Id → type and target), targets resolved against `base`,
// the folder of the part.
bool readRelationships(ZipArchive &zip, const QString &relsName, const QString &base,
                       QHash<QString, Relationship> *out, QString *error)
{
    // A package without this relationships part is not an error; out is simply left as it was.
    if (!zip.contains(relsName))
        return true;
    QByteArray bytes;
    if (!zip.read(relsName, &bytes, error))
        return false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship"_s)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // External targets lie outside the package, so they are not recorded.
        if (a.value(u"TargetMode"_s) == u"External"_s)
            continue;
        QString target = a.value(u"Target"_s).toString();
        // A leading slash means the package root; otherwise the target is relative to base. With
        // base "xl", "../docProps/a.xml" cleans to "docProps/a.xml".
        if (target.startsWith(u'/'))
            target = target.mid(1);
        else if (!base.isEmpty())
            target = base + u'/' + target;
        // A repeated Id replaces the earlier entry.
        out->insert(a.value(u"Id"_s).toString(),
                    {a.value(u"Type"_s).toString(), QDir::cleanPath(target)});
    }
    if (xml.hasError()) {
        *error = smallPartError(xml, relsName);
        return false;
    }
    return true;
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    // A part at the package root has an empty folder.
    return slash < 0 ? QString() : part.left(slash);
}

QString relationshipsOf(const QString &part)
{
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a root part "a.xml" gives
    // "_rels/a.xml.rels".
    return (folder.isEmpty() ? QString() : folder + u'/') + u"_rels/"_s + name + u".rels"_s;
}

QString targetOfType(const QHash<QString, Relationship> &rels, QStringView typeEnd)
{
    for (const Relationship &r : rels) {
        // Matching on the end of the type lets any namespace URI come before the type name.
        if (r.type.endsWith(typeEnd))
            return r.target;
    }
    return {};
}

// A cell name ("AB12") as a sheet's XML writes it.
bool parseCellName(QByteArrayView name, int *column, int *row)
{
    // Fast path for capital letters followed by digits: "AB12" gives column 1*26+2 = 28 and row
    // 12.
    qsizetype i = 0;
    int c = 0;
    for (; i < name.size() && name.at(i) >= 'A' && name.at(i) <= 'Z' && c <= kMaxColumns; ++i)
        c = c * 26 + (name.at(i) - 'A' + 1);
    // A name with no letters or no digits, such as "12" or "AB", is left to CellReference::parse.
    if (i == 0 || i == name.size())
        return CellReference::parse(QString::fromUtf8(name), column, row); // other spellings
    int r = 0;
    for (; i < name.size() && name.at(i) >= '0' && name.at(i) <= '9' && r <= kMaxRows; ++i)
        r = r * 10 + (name.at(i) - '0');
    // Trailing characters, a row of 0 or an over-long part also go to CellReference::parse, which
    // then decides.
    if (i != name.size() || r < 1)
        return CellReference::parse(QString::fromUtf8(name), column, row);
    *column = c;
    *row = r;
    return true;
}

} // namespace

QString WorkbookReader::numberText(double value)
{
    // Whole numbers below 1e15 print without a decimal point, so 42.0 gives "42"; everything else
    // gets 15 significant digits, so 1e15 gives "1e+15" and 0.1+0.2 gives "0.3".
    if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QString WorkbookReader::tooManyCellsText(qsizetype cells)
{
    return u"工作簿太大：有文字的单元格超过 %1 个"_s.arg(cells);
}

QString WorkbookReader::tooManyBytesText(qint64 bytes)
{
    // The shift rounds down to whole megabytes: 67108864 bytes show as 64.
    return u"工作簿太大：内容超过 %1 MB"_s.arg(bytes >> 20);
}

bool WorkbookReader::fail(const QString &error)
{
    // Dropping the cells read so far means a failed open never leaves part of a sheet behind.
    m_cells.clear();
    m_rowCount = 0;
    m_columnCount = 0;
    m_error = error;
    return false;
}

bool WorkbookReader::cancelled() const
{
    // A relaxed load is enough because the flag is only polled and carries no other data with it.
    return m_cancel && m_cancel->load(std::memory_order_relaxed);
}

bool WorkbookReader::open(const QString &path, const std::atomic_bool *cancel)
{
    // Every field is reset, so the same reader can be opened again on another file.
    m_cells.clear();
    m_inOrder = true;
    m_rowCount = 0;
    m_columnCount = 0;
    m_error.clear();
    m_cancel = cancel;
    m_cancelled = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(u"文件无法打开：%1"_s.arg(file.errorString()));
    // Only the first eight bytes choose the reader; the file's extension plays no part.
    const QByteArray head = file.read(8);
    file.close();
    bool ok = false;
    if (head.startsWith("PK\x03\x04"))
        ok = readXlsx(path);
    else if (head == QByteArray::fromHex("D0CF11E0A1B11AE1"))
        ok = readXls(path);
    else if (head.isEmpty())
        return fail(u"文件是空的"_s);
    else
        return fail(u"不是 .xlsx 或 .xls 工作簿"_s);
    // A reader that fails has already called fail, which set m_error.
    if (!ok)
        return false;
    finish();
    return true;
}

bool WorkbookReader::addCell(int column, int row, const QString &text)
{
    // Empty texts are not stored, so text() returns empty for them just as for absent cells.
    if (text.isEmpty())
        return true;
    const QString unstorable = ExamDatabase::unstorableCharacter(text);
    if (!unstorable.isEmpty())
        return fail(u"单元格 %1 含有数据库无法保存的字符：%2"_s.arg(
            CellReference::cellName(column, row), unstorable));
    // The limit counts stored cells only; empty cells never reach it.
    if (m_cells.size() >= m_limits.cells)
        return fail(tooManyCellsText(m_limits.cells));
    if (!m_cells.isEmpty()) {
        const Cell &last = m_cells.constLast();
        // A cell that is not strictly after the previous one marks the list for sorting: row 2
        // column 3 followed by row 2 column 1 does so.
        if (row < last.row || (row == last.row && column <= last.column))
            m_inOrder = false;
    }
    m_cells.append({row, column, text});
    // The counts are the largest row and column holding text, not the sheet's declared range.
    m_rowCount = std::max(m_rowCount, row);
    m_columnCount = std::max(m_columnCount, column);
    return true;
}

void WorkbookReader::finish()
{
    if (m_inOrder)
        return;
    const auto before = [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    // A stable sort keeps cells at the same position in read order, so the pass below can keep the
    // last one read.
    std::stable_sort(m_cells.begin(), m_cells.end(), before);
    // Of equal cells the last one read counts.
    QList<Cell> unique;
    unique.reserve(m_cells.size());
    for (Cell &cell : m_cells) {
        // After sorting, before() is false only for cells at the same position, and the later one
        // replaces the earlier.
        if (!unique.isEmpty() && !before(unique.constLast(), cell))
            unique.last() = std::move(cell);
        else
            unique.append(std::move(cell));
    }
    m_cells = std::move(unique);
    m_inOrder = true;
}

QString WorkbookReader::text(int column, int row) const
{
    // The binary search depends on the order that finish established; it compares the row first,
    // then the column.
    const auto it = std::lower_bound(m_cells.cbegin(), m_cells.cend(), std::pair(row, column),
                                     [](const Cell &cell, const std::pair<int, int> &at) {
                                         return cell.row != at.first ? cell.row < at.first
                                                                     : cell.column < at.second;
                                     });
    return it != m_cells.cend() && it->row == row && it->column == column ? it->text : QString();
}

QString WorkbookReader::text(QStringView cellName) const
{
    int column = 0;
    int row = 0;
    // A name that cannot be parsed yields an empty text, like an empty cell.
    if (!CellReference::parse(cellName, &column, &row))
        return {};
    return text(column, row);
}

bool WorkbookReader::readXlsx(const QString &path)
{
    ZipArchive zip(m_limits.bytes);
    QString error;
    if (!zip.open(path, &error))
        return fail(error);

    // The package names its workbook part, the workbook its sheets and shared strings.
    QHash<QString, Relationship> rels;
    if (!readRelationships(zip, u"_rels/.rels"_s, QString(), &rels, &error))
        return fail(error);
    // Without an officeDocument relationship, the usual workbook part name is tried.
    QString workbookPart = targetOfType(rels, u"/officeDocument");
    if (workbookPart.isEmpty())
        workbookPart = u"xl/workbook.xml"_s;
    QByteArray bytes;
    if (!zip.read(workbookPart, &bytes, &error))
        return fail(error);
    QString firstSheetId;
    {
        QXmlStreamReader xml(bytes);
        // The loop stops at the first sheet element, so only the first sheet in workbook order is
        // read.
        while (!xml.atEnd() && firstSheetId.isEmpty()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet"_s)
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute &a : attributes) {
                // Only an attribute named id that has a namespace counts as the sheet's
                // relationship Id.
                if (a.name() == u"id"_s && !a.namespaceUri().isEmpty())
                    firstSheetId = a.value().toString();
            }
            if (firstSheetId.isEmpty())
                return fail(u"工作簿已损坏：工作表没有关系编号"_s);
        }
        if (xml.hasError())
            return fail(smallPartError(xml, workbookPart));
    }
    if (firstSheetId.isEmpty())
        return fail(u"工作簿中没有工作表"_s);
    QHash<QString, Relationship> workbookRels;
    if (!readRelationships(zip, relationshipsOf(workbookPart), folderOf(workbookPart),
                           &workbookRels, &error))
        return fail(error);
    // An Id with no matching relationship gives an empty target through value()'s default.
    const QString sheetPart = workbookRels.value(firstSheetId).target;
    if (sheetPart.isEmpty())
        return fail(u"工作簿已损坏：找不到第一个工作表"_s);

    QStringList shared;
    const QString sharedPart = targetOfType(workbookRels, u"/sharedStrings");
    if (!sharedPart.isEmpty()) {
        if (!zip.read(sharedPart, &bytes, &error))
            return fail(error);
        XmlScanner xml(bytes);
        // si entries are appended in document order, so a cell's index picks its string. They
        // count against the cell limit. The sst uniqueCount only sizes the reservation, capped by
        // the part's size divided by 9 and by the cell limit.
        while (!xml.atEnd()) {
            if (xml.next() != XmlScanner::StartElement)
                continue;
            if (xml.name() == "si") {
                if (shared.size() >= m_limits.cells)
                    return fail(tooManyCellsText(m_limits.cells));
                shared.append(readRichText(xml));
            } else if (xml.name() == "sst") // a count the part's size can hold
                shared.reserve(std::min<qsizetype>(
                    {xml.attribute("uniqueCount").toInt(), bytes.size() / 9, m_limits.cells}));
        }
        if (xml.hasError())
            return fail(xmlError(xml, sharedPart));
    }

    if (!zip.read(sheetPart, &bytes, &error))
        return fail(error);
    XmlScanner xml(bytes);
    // row and nextColumn give the position of rows and cells that carry no r attribute.
    int row = 0;
    int nextColumn = 1;
    while (!xml.atEnd()) {
        if (xml.next() != XmlScanner::StartElement)
            continue;
        if (xml.name() == "row") {
            // Cancellation is polled once per row element.
            if (cancelled()) {
                m_cancelled = true;
                return fail(cancelledText());
            }
            const QByteArrayView r = xml.rawAttribute("r");
            bool ok = true;
            // A row without r follows the previous one: after row 4 it becomes row 5.
            row = r.isEmpty() ? row + 1 : r.toByteArray().toInt(&ok);
            nextColumn = 1;
            if (!ok || row < 1 || row > kMaxRows)
                return fail(u"工作簿已损坏：行号 %1 无效"_s.arg(QString::fromUtf8(r)));
            continue;
        }
        if (xml.name() != "c")
            continue;
        const QByteArrayView ref = xml.rawAttribute("r");
        // A cell without r takes the column after the previous cell, starting from 1 in each row.
        int column = nextColumn;
        if (!ref.isEmpty()) {
            int cellRow = 0;
            if (!parseCellName(ref, &column, &cellRow) || column > kMaxColumns ||
                cellRow > kMaxRows)
                return fail(u"工作簿已损坏：单元格 %1 无效"_s.arg(QString::fromUtf8(ref)));
            // A cell's own reference also sets the row, and later unreferenced cells continue from
            // there.
            row = cellRow;
        }
        // Catches an unreferenced cell before any row (row 0) and columns pushed past the limit by
        // a run of unreferenced cells.
        if (row < 1 || column > kMaxColumns)
            return fail(u"工作簿已损坏：单元格不在行内"_s);
        nextColumn = column + 1;
        const QByteArrayView type = xml.rawAttribute("t");
        QString value;
        QString inlineText;
        // Depth 1 is the c element; the helpers consume the end tags of v and is, and any other
        // child is skipped whole.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const XmlScanner::Token token = xml.next();
            if (token == XmlScanner::EndElement) {
                --depth;
            } else if (token == XmlScanner::StartElement) {
                if (xml.name() == "v")
                    value = readPlainText(xml);
                else if (xml.name() == "is")
                    inlineText = readRichText(xml);
                else
                    xml.skipElement();
            }
        }
        QString text;
        if (type == "s") {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= shared.size())
                return fail(u"工作簿已损坏：单元格 %1 的共享文字不存在"_s.arg(
                    CellReference::cellName(column, row)));
            text = shared.at(index);
        } else if (type == "inlineStr") {
            text = inlineText;
        } else if (type == "str") {
            text = CellTextEscape::unescape(value);
        } else if (type == "b") {
            // A boolean of "1" becomes TRUE, any other non-empty value FALSE, and an empty value
            // stays empty.
            text = value.isEmpty() ? QString() : value.trimmed() == u"1"_s ? u"TRUE"_s : u"FALSE"_s;
        } else if (type == "e" || type == "d") {
            // Error and date values are kept exactly as written.
            text = value;
        } else if (!value.isEmpty()) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            // Untyped values that parse as numbers go through numberText, so "3.0" becomes "3";
            // anything else is kept as written.
            text = ok ? numberText(number) : value;
        }
        // A false return from addCell means it has already called fail.
        if (!addCell(column, row, text))
            return false;
    }
    if (xml.hasError())
        return fail(xmlError(xml, sheetPart));
    return true;
}

bool WorkbookReader::readXls(const QString &path)
{
    XlsReaderProcess child;
    // The child reads within the same byte limit and cancel flag, and passes each cell to addCell,
    // whose result is the callback's.
    const bool read = child.read(
        path, m_limits.bytes, m_cancel,
        [this](int column, int row, const QString &text) { return addCell(column, row, text); });
    if (read || !m_error.isEmpty()) // a refused cell has said why
        return read;
    // Otherwise the child failed on its own or was cancelled, and its cancelled state picks the
    // message.
    m_cancelled = child.wasCancelled();
    return fail(m_cancelled ? cancelledText() : child.errorString());
}

} // namespace exam
