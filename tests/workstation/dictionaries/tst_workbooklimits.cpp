/*
 * Checks that workbooks from outside stay bounded in cost and are refused with a stated reason
 * when they break a limit, across WorkbookReader, XlsReaderProcess and SheetTransfer. The helpers
 * at the top build .xlsx archives one part at a time: each part is a Pieces generator that libzip
 * pulls through PieceSource, so a sheet of 100000 rows or many megabytes is never held whole in
 * memory. The .xls cases give the reader program /bin/sh and a "workbook" that is really a shell
 * script. init resets the reader program before each test, so a test that points it at /bin/sh or
 * at a missing file does not affect the next one. Import tests first seed 检查项目 with one row and
 * then use priceRows to check that a refusal leaves that row alone.
 */
#include "common/examdatabase.h"
#include "support/testsupport.h"
#include "workstation/dictionaries/dimensionsfile.h"
#include "workstation/dictionaries/sheettransfer.h"
#include "workstation/dictionaries/workbookreader.h"
#include "workstation/dictionaries/xlsreaderprocess.h"
#include "workstation/dictionaries/xmlscanner.h"

#include <zip.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The next piece of a part; empty at its end.
using Pieces = std::function<QByteArray()>;

// Returns a generator that yields `bytes` on its first call and an empty array on every later
// call, which PieceSource reads as the end of the part.
Pieces once(const QByteArray &bytes)
{
    // The flag lives behind a shared_ptr, so every copy of the returned function shares it. The
    // Pieces stored in the parts list and the copy handed to PieceSource therefore yield the bytes
    // once between them.
    auto given = std::make_shared<bool>(false);
    return [bytes, given] {
        if (*given)
            return QByteArray();
        *given = true;
        return bytes;
    };
}

// A sheet of `rows` rows made by `row`, given in pieces, never whole.
Pieces sheetRows(int rows, std::function<QByteArray(int row)> row)
{
    // Position in the sheet: 0 is the opening tags, 1..rows are the rows, rows + 1 is the closing
    // tags, and anything higher means the sheet is finished.
    auto next = std::make_shared<int>(0);
    return [rows, row, next] {
        QByteArray piece;
        // Past the closing tags, so an empty piece ends the part.
        if (*next > rows + 1)
            return piece;
        if (*next == 0) {
            piece = "<worksheet><sheetData>";
            ++*next;
        }
        // Rows are added until a piece reaches 64 KiB, and the last row may push it past that.
        // Example with rows = 2: the first call gives the opening tags, row 1, row 2 and the
        // closing tags, and next goes 0→1→3→4. The second call sees 4 > 3 and returns empty.
        while (*next <= rows && piece.size() < 65536)
            piece += row((*next)++);
        // The closing tags are added only in the call that hands out the last row, and next moves
        // past rows + 1 so they are never written twice.
        if (*next == rows + 1) {
            piece += "</sheetData></worksheet>";
            ++*next;
        }
        return piece;
    };
}

// A sheet holding the cells written out as given ("<c r=\"A1\">...</c>...") in row 1.
Pieces sheetCells(const QByteArray &cells)
{
    return once("<worksheet><sheetData><row r=\"1\">" + cells + "</row></sheetData></worksheet>");
}

// A part of a zip archive read from pieces as libzip asks for them.
struct PieceSource
{
    // Supplies the part. It must not return an empty piece before the real end, because READ
    // treats the first empty piece as the end of data.
    Pieces pieces;
    // The piece being copied out, and `at`, the offset of its first unread byte.
    QByteArray piece;
    qsizetype at = 0;

    // The libzip source callback. `self` is the PieceSource given to zip_source_function, and each
    // command from libzip is answered here.
    static zip_int64_t call(void *self, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *source = static_cast<PieceSource *>(self);
        switch (command) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
            return 0;
        // Fills as much of libzip's buffer as it can, across piece boundaries. It returns fewer
        // than `length` bytes only when the pieces run out, and a return of 0 tells libzip the
        // part is finished.
        case ZIP_SOURCE_READ: {
            zip_uint64_t done = 0;
            while (done < length) {
                // When the current piece is used up, the next one is fetched. An empty piece stops
                // the copy, so this read returns what it has so far.
                if (source->at == source->piece.size()) {
                    source->piece = source->pieces();
                    source->at = 0;
                    if (source->piece.isEmpty())
                        break;
                }
                // n is the smaller of the room left in the buffer and the bytes left in the piece.
                // Example: length 8192 with a 65536-byte piece at offset 60000 gives n = min(8192,
                // 5536) = 5536, and the next pass of the loop fetches a new piece.
                const zip_uint64_t n =
                    std::min<zip_uint64_t>(length - done, source->piece.size() - source->at);
                std::memcpy(static_cast<char *>(data) + done,
                            source->piece.constData() + source->at, n);
                source->at += qsizetype(n);
                done += n;
            }
            return zip_int64_t(done);
        }
        case ZIP_SOURCE_STAT:
            // zip_stat_init marks every field as unknown, including the size, so libzip keeps
            // reading until READ returns 0.
            zip_stat_init(static_cast<zip_stat_t *>(data));
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR:
            // libzip expects two ints here, the libzip error code and the system error code; both
            // are reported as zero.
            std::memset(data, 0, 2 * sizeof(int));
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            // Once the source is created, libzip owns the PieceSource and frees it through this
            // command.
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Lists the supported commands for libzip; the -1 ends the list. Any command not
            // listed falls to the default case and returns -1.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
        }
    }
};

// Writes an .xlsx with one sheet (and shared strings, when given) the way no spreadsheet
// program would: the small generator of the crafted workbooks below.
bool writeWorkbook(const QString &path, const Pieces &sheet, const QByteArray &sharedStrings = {})
{
    int code = 0;
    // ZIP_TRUNCATE replaces any file already at `path`.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return false;
    // The workbook's relationships point to the sheet. They also point to the shared strings, but
    // only when shared strings are given, so the reader finds no such part otherwise.
    QByteArray rels = "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/worksheet\" "
                      "Target=\"worksheets/sheet1.xml\"/>";
    if (!sharedStrings.isEmpty())
        rels += "<Relationship Id=\"rId2\" Type=\"http://x/sharedStrings\" "
                "Target=\"sharedStrings.xml\"/>";
    rels += "</Relationships>";
    // Parts are added in this order. The shared strings entry is a null Pieces when there are
    // none, and the loop below skips it.
    const QList<std::pair<const char *, Pieces>> parts = {
        {"_rels/.rels",
         once("<Relationships><Relationship Id=\"rId1\" Type=\"http://x/officeDocument\" "
              "Target=\"xl/workbook.xml\"/></Relationships>")},
        {"xl/workbook.xml",
         once("<workbook xmlns:r=\"r\"><sheets><sheet name=\"1\" sheetId=\"1\" r:id=\"rId1\"/>"
              "</sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels", once(rels)},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", sharedStrings.isEmpty() ? Pieces() : once(sharedStrings)},
    };
    for (const auto &[name, pieces] : parts) {
        if (!pieces)
            continue;
        // One PieceSource is created per part. Ownership passes to the libzip source, which
        // deletes it on ZIP_SOURCE_FREE.
        zip_source_t *source =
            zip_source_function(zip, PieceSource::call, new PieceSource{pieces, {}, 0});
        // If adding the part fails, the source is freed here and the archive is discarded, so no
        // partly written file is kept.
        if (!source || zip_file_add(zip, name, source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    // libzip reads and compresses the parts inside zip_close. This is where the generators are
    // pulled, so large sheets are streamed at this point rather than when they are added.
    return zip_close(zip) == 0;
}

// The text is inserted with no XML escaping. This lets tests write raw escapes, references and NUL
// bytes exactly as given.
QByteArray inlineCell(const QByteArray &name, const QByteArray &text)
{
    return "<c r=\"" + name + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A "workbook" that is a shell script, for /bin/sh standing in for the .xls reader: the
// output of a reader gone wrong. The first line is the mark of an old workbook, which the
// shell skips as an unknown command.
QByteArray readerScript(const QByteArray &script)
{
    // The mark sits on a line of its own, so the script starts on the next line.
    return QByteArray::fromHex("D0CF11E0A1B11AE1") + "\n" + script + "\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Returns true only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString fixture(const QString &name)
{
    // EXAM_FIXTURES_DIR is a compile-time macro naming the folder of stored sample workbooks.
    return QDir(QStringLiteral(EXAM_FIXTURES_DIR)).filePath(name);
}

// Gives one "category|name|price" string per row, in ID order. NULL values become empty strings,
// so a row that has only a name reads "|旧的|".
QStringList priceRows(ExamDatabase &db)
{
    QStringList rows;
    for (const QSqlRecord &r :
         db.records(u"SELECT 项目大类, 项目名称, 单价 FROM 检查项目 ORDER BY ID"_s))
        rows << r.value(0).toString() + u'|' + r.value(1).toString() + u'|' + r.value(2).toString();
    return rows;
}

} // namespace

// Workbooks from outside that are damaged, crafted or merely huge: their cost stays
// bounded, what goes past the limits is refused clearly, and nothing of them is written.
class TestWorkbookLimits : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function, so each test starts with the real .xls reader whatever the
    // previous test set.
    void init()
    {
        test::failOnWarnings();
        XlsReaderProcess::setProgram(test::binaryPath(u"bin/examxlsread"_s));
    }

    // A cell in the last column of each row costs what any one cell costs: rows are not
    // filled up to their widest column.
    void farCellsOnEveryRow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"wide.xlsx"_s);
        // Each of the 100000 rows holds one cell in column XFD, the 16384th and last column of an
        // .xlsx sheet. Every cell refers to shared string 0.
        constexpr int kRows = 100000;
        QVERIFY(writeWorkbook(path,
                              sheetRows(kRows,
                                        [](int r) {
                                            const QByteArray n = QByteArray::number(r);
                                            return "<row r=\"" + n + "\"><c r=\"XFD" + n +
                                                   "\" t=\"s\"><v>0</v></c></row>";
                                        }),
                              "<sst><si><t>远</t></si></sst>"));
        // The rows differ only in their numbers, so the archive compresses to under 1 MiB.
        QVERIFY(QFileInfo(path).size() < 1024 * 1024);
        WorkbookReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        QCOMPARE(reader.rowCount(), kRows);
        // The column count follows the widest column used, even though each row stores only one
        // cell.
        QCOMPARE(reader.columnCount(), 16384);
        // text takes (column, row), both counted from 1. This is the same cell as "XFD1" would be.
        QCOMPARE(reader.text(16384, 1), u"远"_s);
        QCOMPARE(reader.text(u"XFD100000"), u"远"_s);
        // Both the neighbour column of a filled cell and a cell in an empty column read as empty.
        QCOMPARE(reader.text(16383, kRows), QString());
        QCOMPARE(reader.text(1, 7), QString());
    }

    // Cells written out of order, or twice, read as a sheet shows them.
    void cellsOutOfOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"order.xlsx"_s);
        // Row 3 comes before row 1, C1 comes before A1, and B3 is written twice, the second time
        // as "again".
        QVERIFY(writeWorkbook(path, once("<worksheet><sheetData>"
                                         "<row r=\"3\">" +
                                         inlineCell("B3", "b3") +
                                         "</row>"
                                         "<row r=\"1\">" +
                                         inlineCell("C1", "c1") + inlineCell("A1", "a1") +
                                         "</row>"
                                         "<row r=\"3\">" +
                                         inlineCell("B3", "again") +
                                         "</row>"
                                         "</sheetData></worksheet>")));
        WorkbookReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        // The counts follow the highest row number and the widest column, C, used anywhere in the
        // sheet.
        QCOMPARE(reader.rowCount(), 3);
        QCOMPARE(reader.columnCount(), 3);
        QCOMPARE(reader.text(u"A1"), u"a1"_s);
        QCOMPARE(reader.text(u"C1"), u"c1"_s);
        // When a cell is written twice, the later value wins.
        QCOMPARE(reader.text(u"B3"), u"again"_s);
        QCOMPARE(reader.text(u"B1"), QString());
    }

    // Past a limit the workbook is refused with the reason, whatever part brings it.
    void limitsRefuse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Limits are given as {cells, bytes}: here 1000 cells and 1 MiB. limitsRefuse sets the
        // same values, so the expected reasons match.
        const WorkbookReader::Limits small{1000, 1 << 20};
        QTest::newRow("cells") << u"cells"_s << WorkbookReader::tooManyCellsText(small.cells);
        // Shared strings count against the cell limit: 1001 strings against a limit of 1000 give
        // the same reason as 1001 cells.
        QTest::newRow("shared strings")
            << u"shared strings"_s << WorkbookReader::tooManyCellsText(small.cells);
        QTest::newRow("unpacked sheet")
            << u"bytes"_s << WorkbookReader::tooManyBytesText(small.bytes);
        // The nesting depth has its own fixed bound of 256, apart from Limits.
        QTest::newRow("nesting") << u"nesting"_s << u"nested deeper than 256 levels"_s;
        // The stored .xls sample has more than 3 cells, so a limit of 3 refuses it.
        QTest::newRow("cells of an .xls") << u"xls cells"_s << WorkbookReader::tooManyCellsText(3);
        // A 100-byte limit on what the .xls reader outputs refuses the same sample.
        QTest::newRow("output of the .xls reader")
            << u"xls bytes"_s << WorkbookReader::tooManyBytesText(100);
    }
    void limitsRefuse()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath(u"w.xlsx"_s);
        WorkbookReader reader;
        reader.setLimits({1000, 1 << 20});
        const auto cellRow = [](int r) {
            const QByteArray n = QByteArray::number(r);
            return "<row r=\"" + n + "\">" + inlineCell("A" + n, n) + "</row>";
        };
        if (kind == u"cells"_s) {
            // 1001 rows of one cell each, one more than the limit.
            QVERIFY(writeWorkbook(path, sheetRows(1001, cellRow)));
        } else if (kind == u"shared strings"_s) {
            QVERIFY(
                writeWorkbook(path, sheetCells("<c r=\"A1\" t=\"s\"><v>0</v></c>"),
                              "<sst>" + QByteArray("<si><t>x</t></si>").repeated(1001) + "</sst>"));
        } else if (kind == u"bytes"_s) {
            // At about 70 bytes per row, 30000 rows unpack to roughly 2 MB, past 1 MiB. The cell
            // count is over 1000 as well, yet the byte reason is the one expected.
            QVERIFY(writeWorkbook(path, sheetRows(30000, cellRow)));
        } else if (kind == u"nesting"_s) {
            // 300 nested elements inside one cell, past the depth of 256.
            QVERIFY(
                writeWorkbook(path, sheetCells("<c r=\"A1\" t=\"inlineStr\"><is>" +
                                               QByteArray("<x>").repeated(300) +
                                               QByteArray("</x>").repeated(300) + "</is></c>")));
        } else {
            // Both .xls cases copy the real sample and tighten only the one limit they test.
            path = dir.filePath(u"w.xls"_s);
            QVERIFY(QFile::copy(fixture(u"pricelist-excel97.xls"_s), path));
            reader.setLimits(kind == u"xls cells"_s ? WorkbookReader::Limits{3, 1 << 20}
                                                    : WorkbookReader::Limits{1000, 100});
        }
        QVERIFY(!reader.open(path));
        QVERIFY2(reader.errorString().contains(reason), qPrintable(reader.errorString()));
        // A refused workbook leaves no rows behind in the reader.
        QCOMPARE(reader.rowCount(), 0);
    }

    // A zip bomb: a few hundred kilobytes that unpack past the limit are refused before
    // they are unpacked.
    void zipBomb()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"bomb.xlsx"_s);
        // The default limits, so this is the bound applied to real imports.
        const WorkbookReader::Limits limits;
        const QByteArray blanks(1 << 20, ' ');
        auto piece = std::make_shared<qint64>(0);
        // limits.bytes >> 20 is the limit in whole MiB, and 8 more blank MiB push the sheet past
        // it. For example, a 256 MiB limit would give 264 pieces.
        const qint64 pieces = (limits.bytes >> 20) + 8;
        // Piece 0 is the opening tags, pieces 1..pieces are 1 MiB of spaces each, pieces + 1 is
        // the closing tags, and every call after that is empty. `blanks` is captured by reference,
        // which holds because writeWorkbook finishes writing before it returns.
        QVERIFY(writeWorkbook(path, [&blanks, piece, pieces] {
            const qint64 n = (*piece)++;
            if (n == 0)
                return QByteArray("<worksheet><sheetData>");
            if (n <= pieces)
                return blanks;
            return n == pieces + 1 ? QByteArray("</sheetData></worksheet>") : QByteArray();
        }));
        // The spaces compress so well that the archive stays under 1 MiB.
        QVERIFY(QFileInfo(path).size() < 1024 * 1024);
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        const TransferResult result =
            SheetTransfer(scratch.db(), SheetView::priceList({})).importFrom(path);
        QVERIFY(!result.ok);
        // The import reports the reader's own byte-limit text unchanged.
        QCOMPARE(result.error, WorkbookReader::tooManyBytesText(limits.bytes));
    }

    // A dimensions file that asks for more cells than a workbook may bring is refused.
    void dimensionsFileWithinTheLimits()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.xlsx"_s);
        QVERIFY(QFile::copy(fixture(u"pricelist-libreoffice.xlsx"_s), path));
        // The dimensions file asks for 1000000000 rows by 4 columns, far more cells than a
        // workbook may bring.
        QVERIFY(DimensionsFile::write(path, 1000000000, 4));
        // A row that exists before the import, to show the refusal leaves the table as it was.
        QVERIFY(scratch.db().exec(u"INSERT INTO 检查项目 (项目名称) VALUES (?)"_s, {u"旧的"_s}));
        const TransferResult result =
            SheetTransfer(scratch.db(), SheetView::priceList({})).importFrom(path);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(u"尺寸文件要读 1000000000 行 4 列"_s),
                 qPrintable(result.error));
        QCOMPARE(priceRows(scratch.db()), QStringList{u"|旧的|"_s});
    }

    // A text that no database column keeps, however the workbook writes it, refuses the
    // import with the cell named; a pair of surrogates written as two escapes is one
    // character and is kept.
    void unstorableCellTexts_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("refusal"); // empty: imported as `kept`
        QTest::addColumn<QString>("kept");
        // Every case runs once against SQLite and once against PostgreSQL.
        for (const int engine : {int(Engine::Sqlite), int(Engine::PostgreSql)}) {
            const QByteArray e = test::engineName(Engine(engine)).toUtf8();
            // _xHHHH_ is the escape form the .xlsx format uses for characters inside text. A lone
            // high surrogate has no character to pair with, and the refusal names cell C2.
            QTest::addRow("%s: lone surrogate as an escape", e.constData())
                << engine << QByteArray("胸片_xD800_")
                << u"单元格 C2 含有数据库无法保存的字符：孤立的代理项（U+D800）"_s << QString();
            QTest::addRow("%s: NUL as an escape", e.constData())
                << engine << QByteArray("_x0000_胸片")
                << u"单元格 C2 含有数据库无法保存的字符：空字符（U+0000）"_s << QString();
            // An explicit length of 7 (3 bytes for 胸, one NUL, 3 bytes for 片) keeps the NUL, which
            // a plain C string would cut off.
            QTest::addRow("%s: NUL as it is", e.constData())
                << engine << QByteArray("胸\0片", 7)
                << u"单元格 C2 含有数据库无法保存的字符：空字符（U+0000）"_s << QString();
            // Two escapes that form a high/low surrogate pair combine into the single character
            // shown in `kept`.
            QTest::addRow("%s: a pair as two escapes", e.constData())
                << engine << QByteArray("胸片_xD83D__xDE00_") << QString() << u"胸片😀"_s;
            // A numeric character reference is not treated as an escape: the expected text is
            // exactly the characters written.
            QTest::addRow("%s: a character reference is kept as written", e.constData())
                << engine << QByteArray("&#xD800;") << QString() << u"&#xD800;"_s;
        }
    }
    void unstorableCellTexts()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, refusal);
        QFETCH(QString, kept);
        EXAM_SCRATCH_TABLES(scratch);
        QVERIFY(scratch.db().exec(u"INSERT INTO 检查项目 (项目名称) VALUES (?)"_s, {u"旧的"_s}));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.xlsx"_s);
        // A header row with ID, 项目大类 and 项目名称, then a data row with no ID whose C2 holds the text
        // under test.
        QVERIFY(writeWorkbook(path,
                              once("<worksheet><sheetData><row r=\"1\">" + inlineCell("A1", "ID") +
                                   inlineCell("B1", "项目大类") + inlineCell("C1", "项目名称") +
                                   "</row><row r=\"2\">" + inlineCell("B2", "放射类") +
                                   inlineCell("C2", written) + "</row></sheetData></worksheet>")));
        const TransferResult result =
            SheetTransfer(scratch.db(), SheetView::priceList({})).importFrom(path);
        if (refusal.isEmpty()) {
            QVERIFY2(result.ok, qPrintable(result.error));
            // A successful import leaves only the new row: "旧的" is gone. A refusal leaves only
            // "旧的".
            QCOMPARE(priceRows(scratch.db()), QStringList{u"放射类|"_s + kept + u'|'});
        } else {
            QVERIFY(!result.ok);
            QCOMPARE(result.error, refusal);
            QCOMPARE(priceRows(scratch.db()), QStringList{u"|旧的|"_s});
        }
    }

    // The .xls reader is a child process: whatever goes wrong in it (a crash, a hang,
    // memory without end, output that is cut off, garbled or out of bounds) refuses the
    // workbook, and the workstation goes on.
    void xlsReaderFaults_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason");
        // A cell frame: T, length 7, row 1, column 1, "x".
        const QByteArray cell = "printf 'T\\000\\000\\000\\007\\000\\000\\000\\001\\000\\001x'";
        // The script writes one cell frame and then sends SIGSEGV to the shell itself.
        QTest::newRow("crash") << cell + "; kill -SEGV $$" << u"读取程序异常终止"_s;
        QTest::newRow("exit code") << cell + "; exit 3" << u"读取程序出错退出（3）"_s;
        // A cell frame with no end frame after it: the output stops too early.
        QTest::newRow("no end") << cell << u"读取程序的输出不完整"_s;
        QTest::newRow("cut-off frame")
            << QByteArray("printf 'T\\000\\000\\000\\007\\000'") << u"读取程序的输出不完整"_s;
        QTest::newRow("frame too long")
            << QByteArray("printf 'T\\177\\377\\377\\377'") << u"读取程序的输出无效"_s;
        QTest::newRow("unknown frame")
            << QByteArray("printf 'Q\\000\\000\\000\\000'") << u"读取程序的输出无效"_s;
        QTest::newRow("row 0")
            << QByteArray("printf 'T\\000\\000\\000\\007\\000\\000\\000\\000\\000\\001x'")
            << u"单元格位置无效"_s;
        QTest::newRow("column past the sheet")
            << QByteArray("printf 'T\\000\\000\\000\\007\\000\\000\\000\\001\\100\\001x'")
            << u"单元格位置无效"_s;
        QTest::newRow("not UTF-8")
            << QByteArray("printf 'T\\000\\000\\000\\007\\000\\000\\000\\001\\000\\001\\377'")
            << u"不是有效的 UTF-8"_s;
        // An end frame followed by a cell frame.
        QTest::newRow("output after the end")
            << "printf 'E\\000\\000\\000\\000'; " + cell << u"在结束之后仍有输出"_s;
        QTest::newRow("failure of the library")
            << QByteArray("printf 'F\\000\\000\\000\\004\\377\\377\\377\\377'; exit 1")
            << u"文件无法读取"_s;
        // exec makes sleep replace the shell, so the process the reader waits on is the sleep. The
        // expected message names a 1-second limit, far below the 30 seconds slept.
        QTest::newRow("hang") << QByteArray("exec sleep 30") << u"读取超过 1 秒没有完成"_s;
        // awk doubles a string forever. The expected outcome is the reader exiting with an error,
        // not the test itself running out of memory.
        QTest::newRow("memory without end")
            << QByteArray("exec awk 'BEGIN { s = \"x\"; while (1) s = s s }'")
            << u"读取程序出错退出"_s;
    }
    void xlsReaderFaults()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer the reader's memory is not limited, so this one case would run
        // unbounded and is skipped.
        if (QByteArrayView(QTest::currentDataTag()) == "memory without end")
            QSKIP("under AddressSanitizer the reader's memory is not limited");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(u"w.xls"_s);
        QVERIFY(writeFile(path, readerScript(script)));
        // The "workbook" file is run as a shell script; init restores the real reader for the next
        // test.
        XlsReaderProcess::setProgram(u"/bin/sh"_s);
        XlsReaderProcess child;
        child.setLimits({1000, 64 << 20});
        QStringList cells;
        const bool read =
            child.read(path, 1 << 20, nullptr, [&cells](int column, int row, const QString &text) {
                cells << u"%1,%2:%3"_s.arg(column).arg(row).arg(text);
                return true;
            });
        QVERIFY(!read);
        QVERIFY2(child.errorString().contains(reason), qPrintable(child.errorString()));
        // A fault must be told apart from a cancel.
        QVERIFY(!child.wasCancelled());
        // At most the one cell frame written before the fault reaches the callback.
        QVERIFY(cells.size() <= 1);
    }

    // The same through an import: the table stays as it was.
    void crashingXlsReaderLeavesTheTable_data()
    {
        // One row per database engine.
        test::addEngineRows();
    }
    void crashingXlsReaderLeavesTheTable()
    {
        EXAM_SCRATCH_TABLES(scratch);
        QVERIFY(scratch.db().exec(u"INSERT INTO 检查项目 (项目名称) VALUES (?)"_s, {u"旧的"_s}));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"w.xls"_s);
        // The script crashes before writing anything.
        QVERIFY(writeFile(path, readerScript("kill -SEGV $$")));
        XlsReaderProcess::setProgram(u"/bin/sh"_s);
        const TransferResult result =
            SheetTransfer(scratch.db(), SheetView::priceList({})).importFrom(path);
        QVERIFY(!result.ok);
        // The import wraps the reader's reason in its own message about the .xls workbook.
        QCOMPARE(result.error, u"工作簿无法读取（.xls）：读取程序异常终止，文件可能已损坏"_s);
        QCOMPARE(priceRows(scratch.db()), QStringList{u"|旧的|"_s});
    }

    // A cancel ends the child at once; a reader that is not there says so.
    void xlsReaderCancelledOrMissing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"w.xls"_s);
        QVERIFY(writeFile(path, readerScript("exec sleep 30")));
        XlsReaderProcess::setProgram(u"/bin/sh"_s);
        // The cancel flag is already set before read starts. The 10-second bound below is well
        // under the 30-second sleep, so passing shows the child was stopped rather than awaited.
        const std::atomic_bool cancel{true};
        XlsReaderProcess child;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(
            !child.read(path, 1 << 20, &cancel, [](int, int, const QString &) { return true; }));
        QVERIFY(child.wasCancelled());
        QVERIFY(clock.elapsed() < 10000);

        // A path inside the temporary folder that does not exist.
        XlsReaderProcess::setProgram(dir.filePath(u"no-such-reader"_s));
        WorkbookReader reader;
        // WorkbookReader goes through the .xls reader program for a .xls path, so a missing
        // program makes open fail.
        QVERIFY(!reader.open(path));
        QVERIFY2(reader.errorString().startsWith(u"无法运行读取 .xls 工作簿的程序"_s),
                 qPrintable(reader.errorString()));
    }
};

// The tests use no widgets, so no GUI application is created.
QTEST_GUILESS_MAIN(TestWorkbookLimits)
#include "tst_workbooklimits.moc"
