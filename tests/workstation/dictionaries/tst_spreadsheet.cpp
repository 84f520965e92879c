/*
 * Qt Test cases for the spreadsheet exchange of the 检查项目 and 项目 tables. A1 cell names,
 * dimensions-file and workbook paths, column widths, the XML scanner and number texts are checked
 * as pure functions. XlsxWriter and WorkbookReader are then checked against each other and against
 * fixture workbooks. Database cases fill a scratch database through addPrices, export with
 * SheetTransfer or the threaded SpreadsheetExchange, change the table, import again, and compare
 * rows read back through rowsOf, prices and items. waitFor drives an exchange to its finished
 * signal before outcome() is read, and the failure, cancel and destruction cases assert that the
 * table and the target folder keep their earlier contents.
 */
#include "common/examdatabase.h"
#include "common/inifile.h"
#include "common/recordset.h"
#include "common/site.h"
#include "schema/schema.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/dictionaries/cellreference.h"
#include "workstation/dictionaries/dimensionsfile.h"
#include "workstation/dictionaries/exchangeprogress.h"
#include "workstation/dictionaries/sheettransfer.h"
#include "workstation/dictionaries/spreadsheetexchange.h"
#include "workstation/dictionaries/workbookreader.h"
#include "workstation/dictionaries/xlsreaderprocess.h"
#include "workstation/dictionaries/xlsxwriter.h"
#include "workstation/dictionaries/xmlscanner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

using Rows = QList<QStringList>;

const QString kPriceTable = u"检查项目"_s;
// Key passed to Schema::sharedTable to get the 项目 column list used by items() and
// catalogueRoundTrip.
const QString kItemTable = u"项目"_s;

QString fixture(const QString &name)
{
    // Fixture files are resolved against EXAM_FIXTURES_DIR, a string literal macro set at build
    // time.
    return QDir(QStringLiteral(EXAM_FIXTURES_DIR)).filePath(name);
}

void addPrices(ExamDatabase &db, const Rows &rows)
{
    // Each row gives 项目大类, 项目名称 and 单价 in that order; ID is left to the database. A failed insert
    // marks the test failed through QVERIFY, which returns from this helper only, so the caller
    // goes on.
    for (const QStringList &r : rows)
        QVERIFY(db.exec(u"INSERT INTO 检查项目 (项目大类, 项目名称, 单价) VALUES (?, ?, ?)"_s,
                        {r.at(0), r.at(1), r.at(2)}));
}

// Every row of a query as texts; NULL reads as "<NULL>" so that it cannot pass for "".
Rows rowsOf(ExamDatabase &db, const QString &sql, const QVariantList &values = {})
{
    bool ok = false;
    QSqlQuery q = db.query(sql, values, &ok);
    // A failed query aborts the whole run with qFatal instead of yielding an empty result that
    // could match an empty expectation.
    if (!ok)
        qFatal("%s", qPrintable(db.lastError().message));
    Rows rows;
    while (q.next()) {
        QStringList r;
        // Columns are read by position, so each row follows the order of the SELECT list.
        for (int i = 0; i < q.record().count(); ++i)
            r << (q.value(i).isNull() ? u"<NULL>"_s : q.value(i).toString());
        rows << r;
    }
    return rows;
}

// ID, 项目大类, 项目名称, 单价 in table order.
Rows prices(ExamDatabase &db, const QString &category = {})
{
    // An empty category selects the whole table; ordering by ID keeps comparisons stable on every
    // engine.
    if (category.isEmpty())
        return rowsOf(db, u"SELECT ID, 项目大类, 项目名称, 单价 FROM 检查项目 ORDER BY ID"_s);
    return rowsOf(
        db, u"SELECT ID, 项目大类, 项目名称, 单价 FROM 检查项目 WHERE 项目大类 = ? ORDER BY ID"_s,
        {category});
}

Rows withoutId(Rows rows)
{
    // Drops the first column, ID, so that rows can be compared after an import has numbered them
    // anew.
    for (QStringList &r : rows)
        r.removeFirst();
    return rows;
}

Rows items(ExamDatabase &db)
{
    // The columns come from the schema's list for 项目, and the rows are ordered by hiddenRowKey(),
    // which is not selected, so contents compare in key order without the key itself.
    return rowsOf(
        db, u"SELECT %1 FROM 项目 ORDER BY %2"_s.arg(
                Schema::sharedTable(kItemTable)->columnNames().join(u", "_s), hiddenRowKey()));
}

SheetView priceView(const QString &category = {})
{
    // An empty category gives the view of the whole price list.
    return SheetView::priceList(category);
}

// Runs an exchange to its end on this thread's event loop.
bool waitFor(SpreadsheetExchange &exchange)
{
    // An exchange that is not running has already finished, so there is no signal left to wait
    // for.
    if (!exchange.isRunning())
        return true;
    QSignalSpy done(&exchange, &SpreadsheetExchange::finished);
    // The spy's wait runs the event loop until finished arrives, and returns false if 60 seconds
    // pass first.
    return done.wait(60000);
}

void copyFile(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite an existing file, so the target is removed first.
    QFile::remove(to);
    QVERIFY(QFile::copy(from, to));
    // Owner read and write are set so the copy can be changed or removed even where the fixture
    // file is read-only.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// Texts that a workbook must carry unchanged.
const Rows kTrickyPrices = {
    {u"放射类"_s, u"胸部正位片"_s, u"45"_s},
    {u"放射类"_s, u"  前后有空格  "_s, u"0012"_s},
    {u"放射类"_s, u"=1+1"_s, u""_s},
    {u"放射类"_s, u"A&B <C> \"D\" 'E'"_s, u"12.50"_s},
    {u"放射类"_s, u"第一行\n第二行\t制表"_s, u"3"_s},
    {u"放射类"_s, u"_x0041_ 与 𠀀"_s, u"1e3"_s},
    {u"B超类"_s, u"肝胆脾B超"_s, u"80"_s},
    {u"心电图类"_s, u"常规心电图"_s, u"25"_s},
};

// What the scanner reads: "<name attribute=value>", "text", "</name>", or the error.
QString scan(const QByteArray &xml, const QByteArray &attribute)
{
    // Only the one named attribute of each start element is reported, and an empty value is left
    // out, so a missing attribute and an empty one read alike.
    XmlScanner scanner(xml);
    QStringList out;
    while (!scanner.atEnd()) {
        switch (scanner.next()) {
        case XmlScanner::StartElement: {
            const QString value = scanner.attribute(attribute);
            out << u"<"_s + QString::fromUtf8(scanner.name()) +
                       (value.isEmpty() ? QString()
                                        : u' ' + QString::fromUtf8(attribute) + u'=' + value) +
                       u'>';
            break;
        }
        case XmlScanner::EndElement:
            out << u"</"_s + QString::fromUtf8(scanner.name()) + u'>';
            break;
        case XmlScanner::Text:
            out << scanner.text();
            break;
        // The first invalid token ends the scan with "error", dropping whatever was read before
        // it.
        case XmlScanner::Invalid:
            return u"error"_s;
        // Token kinds other than these three add nothing to the output.
        default:
            break;
        }
    }
    // Tokens are joined with '|', so "<t>a</t>" reads as "<t>|a|</t>".
    return out.join(u'|');
}

} // namespace

// Each slot named X_data fills the rows that the slot X of the same name runs once per row.
class TestSpreadsheet : public QObject
{
    Q_OBJECT
private slots:
    // Old .xls workbooks are read through the separate examxlsread program, so its path is set
    // once before any case opens one.
    void initTestCase() { XlsReaderProcess::setProgram(test::binaryPath(u"bin/examxlsread"_s)); }
    // Set before each case, so any warning logged during that case fails it.
    void init() { test::failOnWarnings(); }

    void columnNames_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        // Column names count in base 26 with no zero digit: 26 is Z, 27 wraps to AA, 52 is AZ, 53
        // is BA, 702 (26×26 + 26) is ZZ, and 16384 is XFD (24×676 + 6×26 + 4).
        QTest::newRow("first") << 1 << u"A"_s;
        QTest::newRow("26th") << 26 << u"Z"_s;
        QTest::newRow("27th") << 27 << u"AA"_s;
        QTest::newRow("52nd") << 52 << u"AZ"_s;
        QTest::newRow("53rd") << 53 << u"BA"_s;
        QTest::newRow("702nd") << 702 << u"ZZ"_s;
        QTest::newRow("703rd") << 703 << u"AAA"_s;
        QTest::newRow("last of a sheet") << 16384 << u"XFD"_s;
    }
    void columnNames()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        QCOMPARE(CellReference::columnName(column), name);
        // Each name must convert both ways, and lower case letters are accepted on the way in.
        QCOMPARE(CellReference::columnNumber(name), column);
        QCOMPARE(CellReference::columnNumber(name.toLower()), column);
        int c = 0;
        int r = 0;
        // cellName appends row 7 to the letters, and parse must split the letters from the digits
        // and return both numbers.
        QVERIFY(CellReference::parse(CellReference::cellName(column, 7), &c, &r));
        QCOMPARE(c, column);
        QCOMPARE(r, 7);
    }

    void cellNamesRefused_data()
    {
        QTest::addColumn<QString>("name");
        // Refused: no row digits, no letters, row 0, digits before letters, letters after the row,
        // a non-ASCII letter, and a sign.
        for (const QString &n :
             {u""_s, u"A"_s, u"12"_s, u"A0"_s, u"1A"_s, u"A1B"_s, u"Ä1"_s, u"A-1"_s})
            QTest::newRow(qPrintable(n.isEmpty() ? u"empty"_s : n)) << n;
    }
    void cellNamesRefused()
    {
        QFETCH(QString, name);
        // c and r start at -1; only the return value of parse is checked.
        int c = -1;
        int r = -1;
        QVERIFY(!CellReference::parse(name, &c, &r));
        // Column 0 has no name, because the numbering starts at 1.
        QCOMPARE(CellReference::columnName(0), QString());
    }

    void dimensionsPath_data()
    {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("ini");
        // The INI path swaps the workbook's extension for .ini, or adds .ini where there is none;
        // the dot in the folder name b.v2 is not taken for an extension.
        QTest::newRow("old workbook") << u"/b/检查项目.xls"_s << u"/b/检查项目.ini"_s;
        QTest::newRow("xlsx") << u"/b/项目.xlsx"_s << u"/b/项目.ini"_s;
        QTest::newRow("dotted folder") << u"/b.v2/list"_s << u"/b.v2/list.ini"_s;
    }
    void dimensionsPath()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, ini);
        QCOMPARE(DimensionsFile::pathFor(workbook), ini);
    }

    void workbookPath_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("xlsx") << u"/b/价格.xlsx"_s << u"/b/价格.xlsx"_s;
        // Whatever the chosen extension, in either letter case, or none at all, the file written
        // is the .xlsx beside it.
        QTest::newRow("xls") << u"/b/价格.xls"_s << u"/b/价格.xlsx"_s;
        QTest::newRow("XLS") << u"/b/价格.XLS"_s << u"/b/价格.xlsx"_s;
        QTest::newRow("no extension") << u"/b/价格"_s << u"/b/价格.xlsx"_s;
    }
    void workbookPath()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(SheetTransfer::workbookPath(chosen), written);
    }

    void fittedWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::newRow("latin") << u"ABC 12"_s << 6.0;
        // Each CJK character counts as 2, so five characters give 10.
        QTest::newRow("chinese counts twice") << u"胸部正位片"_s << 10.0;
        // 头颅 and 平扫 give 4 each, the two full-width brackets 2 each, and CT gives 2, for 14 in
        // all.
        QTest::newRow("mixed") << u"头颅CT（平扫）"_s << 14.0;
        // Only the widest line counts: "ab" gives 2, "胸部正位" gives 8 and "c" gives 1, so the width
        // is 8.
        QTest::newRow("longest line") << u"ab\n胸部正位\r\nc"_s << 8.0;
        // The character outside the basic plane is one wide character worth 2, not two UTF-16
        // units, plus 1 for "a", giving 3.
        QTest::newRow("outside the basic plane") << u"𠀀a"_s << 3.0;
    }
    void fittedWidth()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        QCOMPARE(XlsxWriter::fittedWidth(text), width);
    }

    // Cells as written come back as the same texts, at the cells the A1 scheme names.
    void writtenWorkbookReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"w.xlsx"_s);
        QStringList header;
        // Sixty header fields reach past Z, so two-letter column names are written and read.
        for (int c = 1; c <= 60; ++c)
            header << u"字段%1"_s.arg(c);
        XlsxWriter writer(path);
        QVERIFY2(writer.open(), qPrintable(writer.errorString()));
        QVERIFY(writer.writeRow(header));
        QStringList row;
        // The eight tricky rows flatten into 24 cells and five more follow, so the second row ends
        // in column 29, which is AC.
        for (const QStringList &r : kTrickyPrices)
            row << r;
        // A bare \r and \r\n, a control character, text in the _xHHHH_ escape form and an empty
        // cell must all come back exactly as written.
        row << u"回车\r\n换行\r"_s << u"控制\x01字符"_s << u"_x0041__x0042_x0043_"_s << QString()
            << u"末尾"_s;
        QVERIFY(writer.writeRow(row));
        QVERIFY2(writer.finish(), qPrintable(writer.errorString()));
        // The writer must leave no .part file behind, and nothing in the folder but the workbook.
        QVERIFY(!QFile::exists(path + u".part"_s));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"w.xlsx"_s});

        WorkbookReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        QCOMPARE(reader.rowCount(), 2);
        // The 60-field header sets the width, though the second row has only 29 cells.
        QCOMPARE(reader.columnCount(), 60);
        QCOMPARE(reader.text(u"AA1"), u"字段27"_s);
        QCOMPARE(reader.text(u"AZ1"), u"字段52"_s);
        QCOMPARE(reader.text(u"AC2"), u"末尾"_s);
        for (int c = 1; c <= row.size(); ++c)
            QCOMPARE(reader.text(c, 2), row.at(c - 1));
        // Column 61 lies past anything written and reads as an empty string.
        QCOMPARE(reader.text(61, 1), QString());
    }

    void foreignWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx saved by LibreOffice") << u"pricelist-libreoffice.xlsx"_s;
        QTest::newRow("xls (Excel 97)") << u"pricelist-excel97.xls"_s;
    }
    // Rich text runs, shared strings and numbers of another program's workbook.
    void foreignWorkbooks()
    {
        QFETCH(QString, file);
        WorkbookReader reader;
        // Both fixtures hold the same header and four data rows; A3 reads as "2", D3 as "260.5",
        // and D5 is empty.
        QVERIFY2(reader.open(fixture(file)), qPrintable(reader.errorString()));
        QCOMPARE(reader.rowCount(), 5);
        QCOMPARE(reader.columnCount(), 4);
        QCOMPARE(reader.text(u"B1"), u"项目大类"_s);
        QCOMPARE(reader.text(u"A3"), u"2"_s);
        QCOMPARE(reader.text(u"C3"), u"头颅CT（平扫）"_s);
        QCOMPARE(reader.text(u"D3"), u"260.5"_s);
        QCOMPARE(reader.text(u"C4"), u"肝胆脾B超 & <双肾>"_s);
        QCOMPARE(reader.text(u"D5"), QString());
    }

    void xmlScanner_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("attribute");
        QTest::addColumn<QString>("read");
        // Named references and numeric character references, hex and decimal, are resolved in
        // text.
        QTest::newRow("entities and references")
            << QByteArray("<t>a&lt;b&amp;&#x4E2D;&#25991;&quot;&apos;&gt;</t>") << QByteArray()
            << u"<t>|a<b&中文\"'>|</t>"_s;
        // CDATA text is taken as it stands, with no reference resolved.
        QTest::newRow("CDATA") << QByteArray("<t><![CDATA[<x>&amp;]]></t>") << QByteArray()
                               << u"<t>|<x>&amp;|</t>"_s;
        QTest::newRow("line ends")
            << QByteArray("<t>a\r\nb\rc</t>") << QByteArray() << u"<t>|a\nb\nc|</t>"_s;
        QTest::newRow("prefixes, empty element")
            << QByteArray("<?xml version=\"1.0\"?><!-- c --><x:c x:r=\"A1\"><x:v/></x:c>")
            << QByteArray("r") << u"<c r=A1>|<v>|</v>|</c>"_s;
        QTest::newRow("quotes in attributes") << QByteArray("<c t='a&amp;b\"' r=\"x>y\"/>")
                                              << QByteArray("t") << u"<c t=a&b\">|</c>"_s;
        QTest::newRow("namespace declaration is no attribute")
            << QByteArray("<c xmlns:r=\"u\" r=\"B2\"/>") << QByteArray("r") << u"<c r=B2>|</c>"_s;
        QTest::newRow("crossed elements")
            << QByteArray("<a><b></a></b>") << QByteArray() << u"error"_s;
        QTest::newRow("cut off") << QByteArray("<a><b>text") << QByteArray() << u"error"_s;
        QTest::newRow("cut off in a tag")
            << QByteArray("<a><b r=\"1") << QByteArray() << u"error"_s;
        QTest::newRow("document type") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>")
                                       << QByteArray() << u"error"_s;
        QTest::newRow("two roots") << QByteArray("<a/><b/>") << QByteArray() << u"error"_s;
        QTest::newRow("empty") << QByteArray() << QByteArray() << u"error"_s;
    }
    void xmlScanner()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, attribute);
        QFETCH(QString, read);
        QCOMPARE(scan(xml, attribute), read);
    }

    void numberTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 120.0 << u"120"_s;
        QTest::newRow("fraction") << 12.5 << u"12.5"_s;
        QTest::newRow("negative") << -3.0 << u"-3"_s;
        // In binary doubles 0.1 + 0.2 is 0.30000000000000004, and the text drops that noise.
        QTest::newRow("binary noise") << 0.1 + 0.2 << u"0.3"_s;
        // Large values are written in exponent form.
        QTest::newRow("large") << 1e20 << u"1e+20"_s;
    }
    void numberTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(WorkbookReader::numberText(value), text);
    }

    // Exporting a view and importing the workbook again gives back its rows; the rows of
    // other categories stay as they were, and the database numbers the new rows.
    void priceListRoundTrip_data() { test::addEngineRows(); }
    void priceListRoundTrip()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        addPrices(db, kTrickyPrices);
        const Rows exported = prices(db, u"放射类"_s);
        // The rows of other categories are kept whole, ID included, to show that the import leaves
        // them alone.
        const Rows others =
            rowsOf(db, u"SELECT * FROM 检查项目 WHERE 项目大类 <> ? ORDER BY ID"_s, {u"放射类"_s});

        QTemporaryDir dir;
        const QString path = dir.filePath(u"放射.xlsx"_s);
        SpreadsheetExchange exchange(scratch.settings());
        // The spy records every progress signal, so the final count can be checked after the run.
        QSignalSpy progress(&exchange, &SpreadsheetExchange::progress);
        QVERIFY(exchange.startExport(priceView(u"放射类"_s), path));
        QVERIFY(waitFor(exchange));
        QVERIFY2(exchange.outcome().ok, qPrintable(exchange.outcome().text));
        QCOMPARE(exchange.outcome().text,
                 u"保存转换文件到：\r\n"_s + QDir::toNativeSeparators(path));
        QCOMPARE(exchange.outcome().title, u"转换完成"_s);
        QVERIFY(!progress.isEmpty());
        // The first argument of the last progress signal equals the rows exported, which is 6 for
        // the six 放射类 rows.
        QCOMPARE(progress.last().at(0).toInt(), int(exported.size()));

        // The export also writes a dimensions file with the workbook's base name; its section aa
        // holds the data row count and the column count 4, for ID, 项目大类, 项目名称 and 单价.
        const IniFile ini(dir.filePath(u"放射.ini"_s));
        QCOMPARE(ini.read(u"aa"_s, u"行数"_s), QString::number(exported.size()));
        QCOMPARE(ini.read(u"aa"_s, u"列数"_s), u"4"_s);
        WorkbookReader reader;
        QVERIFY(reader.open(path));
        QCOMPARE(reader.text(u"A1"), u"ID"_s);
        QCOMPARE(reader.text(u"D1"), u"单价"_s);
        // Row 1 holds the header, so the first data row's ID sits in A2.
        QCOMPARE(reader.text(u"A2"), exported.first().first());

        // The view changes after the export.
        const int maxId = db.scalar(u"SELECT max(ID) FROM 检查项目"_s).toInt();
        // One deletion, one change and one addition, so the import has to undo each kind.
        QVERIFY(db.exec(u"DELETE FROM 检查项目 WHERE 项目名称 = ?"_s, {u"胸部正位片"_s}));
        QVERIFY(
            db.exec(u"UPDATE 检查项目 SET 单价 = ? WHERE 项目名称 = ?"_s, {u"99"_s, u"=1+1"_s}));
        addPrices(db, {{u"放射类"_s, u"新加的"_s, u"1"_s}});

        // The same exchange object runs a second job once the first has finished.
        QVERIFY(exchange.startImport(priceView(u"放射类"_s), path));
        QVERIFY(waitFor(exchange));
        QVERIFY2(exchange.outcome().ok, qPrintable(exchange.outcome().text));
        QCOMPARE(exchange.outcome().text, u"恢复文件成功："_s);
        QCOMPARE(exchange.outcome().title, u"恢复文件"_s);
        // rows counts the rows imported, which matches the export even though the table changed in
        // between.
        QCOMPARE(exchange.outcome().rows, int(exported.size()));

        const Rows imported = prices(db, u"放射类"_s);
        QCOMPARE(withoutId(imported), withoutId(exported));
        for (const QStringList &r : imported)
            QVERIFY(r.first().toInt() > maxId + 1);
        QCOMPARE(
            rowsOf(db, u"SELECT * FROM 检查项目 WHERE 项目大类 <> ? ORDER BY ID"_s, {u"放射类"_s}),
            others);
    }

    // A workbook of every category imported into one category's view replaces that
    // category's rows only; the rows of the others are left out, and the message counts
    // them.
    void importIntoOneCategory_data() { test::addEngineRows(); }
    void importIntoOneCategory()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        addPrices(db, kTrickyPrices);
        const Rows radiology = prices(db, u"放射类"_s);
        const Rows ecg = prices(db, u"心电图类"_s);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"全部.xlsx"_s);
        // Exporting the whole price view puts all eight rows of every category into one workbook.
        QVERIFY(SheetTransfer(db, priceView()).exportTo(path).ok);
        // This row exists only in the table, so replacing B超类 must remove it.
        addPrices(db, {{u"B超类"_s, u"导出后新增"_s, u"1"_s}});

        SpreadsheetExchange exchange(scratch.settings());
        QVERIFY(exchange.startImport(priceView(u"B超类"_s), path));
        QVERIFY(waitFor(exchange));
        QVERIFY2(exchange.outcome().ok, qPrintable(exchange.outcome().text));
        // Only the one B超类 row of the eight is taken, and the message counts the 7 rows left out.
        QCOMPARE(exchange.outcome().rows, 1);
        QCOMPARE(exchange.outcome().text,
                 u"恢复文件成功：\n工作簿中另有 7 行不属于B超类，没有导入。"_s);
        QCOMPARE(withoutId(prices(db, u"B超类"_s)), (Rows{kTrickyPrices.at(6)}));
        QCOMPARE(prices(db, u"放射类"_s), radiology);
        QCOMPARE(prices(db, u"心电图类"_s), ecg);

        // Without a category every row of the workbook replaces the whole table.
        QVERIFY(exchange.startImport(priceView(), path));
        QVERIFY(waitFor(exchange));
        // With no category, no row is left out, so the message carries no count.
        QCOMPARE(exchange.outcome().text, u"恢复文件成功："_s);
        // The whole table then holds the eight rows in workbook order.
        QCOMPARE(withoutId(prices(db)), kTrickyPrices);
    }

    // The whole catalogue, 124 fields a row (with the delta limits): columns past Z carry
    // their fields, and the
    // hidden row key is neither written nor read.
    void catalogueRoundTrip_data() { test::addEngineRows(); }
    void catalogueRoundTrip()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        const QStringList fields = Schema::sharedTable(kItemTable)->columnNames();
        // The schema lists 124 columns for 项目; column DT is 4×26 + 20 = 124.
        QCOMPARE(fields.size(), 124);
        const QString marks = QStringList(fields.size(), u"?"_s).join(u", "_s);
        for (int item = 1; item <= 3; ++item) {
            QVariantList values;
            for (int f = 0; f < fields.size(); ++f)
                values << ((f + item) % 5 == 0 ? u""_s : u"%1-%2"_s.arg(fields.at(f)).arg(item));
            QVERIFY(db.exec(u"INSERT INTO 项目 (%1) VALUES (%2)"_s.arg(fields.join(u", "_s), marks),
                            values));
        }
        const Rows before = items(db);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"项目.xlsx"_s);
        SheetTransfer transfer(db, SheetView::itemCatalogue());
        QCOMPARE(transfer.fields(), fields);
        // No field is numbered by the database here, so the import must reproduce all 124 values
        // as read.
        QCOMPARE(transfer.autoNumberField(), QString());
        const TransferResult written = transfer.exportTo(path);
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(written.columns, 124);

        WorkbookReader reader;
        QVERIFY(reader.open(path));
        // AA is column 27, the field at index 26; AZ is column 52, index 51.
        QCOMPARE(reader.text(u"AA1"), fields.at(26));
        QCOMPARE(reader.text(u"AZ1"), fields.at(51));
        QCOMPARE(reader.text(u"DT1"), fields.last());
        // Sheet row 3 is the second data row, hence before.at(1).
        QCOMPARE(reader.text(u"AA3"), before.at(1).at(26));

        QVERIFY(db.exec(u"DELETE FROM 项目"_s));
        // The table is emptied and given one unrelated row, which the import has to replace.
        QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称) VALUES (?)"_s, {u"别的"_s}));
        const TransferResult read = transfer.importFrom(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        // The rows come back equal and in the same hidden-key order as before the export.
        QCOMPARE(items(db), before);
    }

    // Another program's workbook without a dimensions file: the used range is read. An
    // old .xls with its INI file beside it: the INI's numbers are read.
    void foreignWorkbookImports_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("ini");
        // Each engine is paired with both fixtures; an empty ini means no dimensions file is
        // copied.
        for (const int engine : {int(Engine::Sqlite), int(Engine::PostgreSql)}) {
            const QString e = test::engineName(Engine(engine));
            QTest::addRow("%s: xlsx of LibreOffice", qPrintable(e))
                << engine << u"pricelist-libreoffice.xlsx"_s << QString();
            QTest::addRow("%s: old xls with its ini", qPrintable(e))
                << engine << u"pricelist-excel97.xls"_s << u"pricelist-excel97.ini"_s;
        }
    }
    void foreignWorkbookImports()
    {
        QFETCH(QString, file);
        QFETCH(QString, ini);
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        // Two existing rows take IDs first, so the replacement rows must be numbered after them.
        addPrices(db, {{u"放射类"_s, u"旧的"_s, u"1"_s}, {u"B超类"_s, u"旧的"_s, u"2"_s}});
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        copyFile(fixture(file), path);
        // The INI is copied under its own name beside the workbook, which is where
        // DimensionsFile::pathFor points.
        if (!ini.isEmpty())
            copyFile(fixture(ini), dir.filePath(ini));

        SheetTransfer transfer(db, priceView());
        const TransferResult result = transfer.importFrom(path);
        QVERIFY2(result.ok, qPrintable(result.error));
        // The workbook's ID column is not taken over, and 心电图类 gets an empty price because its
        // cell is empty.
        const Rows expected = {
            {u"放射类"_s, u"胸部正位片"_s, u"45"_s},
            {u"放射类"_s, u"头颅CT（平扫）"_s, u"260.5"_s},
            {u"B超类"_s, u"肝胆脾B超 & <双肾>"_s, u"80"_s},
            {u"心电图类"_s, u"常规心电图"_s, u""_s},
        };
        const Rows imported = prices(db);
        QCOMPARE(withoutId(imported), expected);
        // The workbook's numbers 1 … 4 are not taken over.
        QVERIFY(imported.first().first().toInt() > 2);
    }

    // The dimensions file decides how much is read, even where the sheet holds more.
    void dimensionsFileLimitsTheImport()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.xlsx"_s);
        copyFile(fixture(u"pricelist-libreoffice.xlsx"_s), path);
        // Two data rows and three columns: the header is not counted, and column D, 单价, lies
        // outside, so both prices come in empty though the sheet holds four data rows and four
        // columns.
        QVERIFY(DimensionsFile::write(path, 2, 3));
        const TransferResult result = SheetTransfer(scratch.db(), priceView()).importFrom(path);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(withoutId(prices(scratch.db())),
                 (Rows{{u"放射类"_s, u"胸部正位片"_s, u""_s},
                       {u"放射类"_s, u"头颅CT（平扫）"_s, u""_s}}));
    }

    // A workbook that cannot be read, or rows the database refuses half-way, leave the
    // table as it was, and the message says why.
    void failedImportChangesNothing_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        for (const int engine : {int(Engine::Sqlite), int(Engine::PostgreSql)}) {
            const QString e = test::engineName(Engine(engine));
            QTest::addRow("%s: truncated xlsx", qPrintable(e))
                << engine << u"truncate"_s << u"损坏"_s;
            QTest::addRow("%s: garbled xlsx", qPrintable(e)) << engine << u"garble"_s << u"损坏"_s;
            QTest::addRow("%s: truncated xls", qPrintable(e))
                << engine << u"truncate xls"_s << u"损坏"_s;
            // "text" is a plain comma-separated line saved under an .xlsx name.
            QTest::addRow("%s: not a workbook", qPrintable(e)) << engine << u"text"_s << u"不是"_s;
            QTest::addRow("%s: missing file", qPrintable(e))
                << engine << u"missing"_s << u"无法打开"_s;
            QTest::addRow("%s: workbook of another table", qPrintable(e))
                << engine << u"catalogue"_s << u"只有 4 个字段"_s;
            QTest::addRow("%s: row refused by the database", qPrintable(e))
                << engine << u"duplicate"_s << u"数据库"_s;
        }
    }
    void failedImportChangesNothing()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        addPrices(db, kTrickyPrices);
        const Rows before = prices(db);

        QTemporaryDir dir;
        QString path = dir.filePath(u"p.xlsx"_s);
        if (damage == u"truncate"_s || damage == u"garble"_s) {
            QVERIFY(SheetTransfer(db, priceView()).exportTo(path).ok);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            if (damage == u"truncate"_s) {
                // Keeps the first half of the file, cutting off the end of the zip archive.
                bytes.truncate(bytes.size() / 2);
            } else {
                // Inside the compressed sheet data, past the zip headers.
                const qsizetype sheet = bytes.indexOf("xl/worksheets/sheet1.xml");
                // The forty bytes from 60 to 99 past the entry name are each XORed with 0x5a,
                // which changes every one of them.
                for (qsizetype i = sheet + 60; i < sheet + 100; ++i)
                    bytes[i] = char(bytes.at(i) ^ 0x5a);
            }
            // The file is emptied and rewritten in place with the damaged bytes.
            f.resize(0);
            f.write(bytes);
        } else if (damage == u"truncate xls"_s) {
            path = dir.filePath(u"p.xls"_s);
            QFile in(fixture(u"pricelist-excel97.xls"_s));
            QVERIFY(in.open(QIODevice::ReadOnly));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The first 1200 bytes of the .xls fixture are written as a cut-off old workbook.
            out.write(in.read(1200));
        } else if (damage == u"text"_s) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("项目大类,项目名称\n");
        } else if (damage == u"catalogue"_s) {
            QVERIFY(db.exec(u"INSERT INTO 项目 (项目名称) VALUES (?)"_s, {u"肝功能"_s}));
            QVERIFY(SheetTransfer(db, SheetView::itemCatalogue()).exportTo(path).ok);
        } else if (damage == u"duplicate"_s) {
            // More rows than one statement takes, the last refused: the rows inserted
            // before it and the deletion go back too.
            XlsxWriter writer(path);
            QVERIFY(writer.open());
            QVERIFY(writer.writeRow({u"ID"_s, u"项目大类"_s, u"项目名称"_s, u"单价"_s}));
            for (int i = 1; i <= 700; ++i)
                QVERIFY(writer.writeRow({QString(), u"放射类"_s, u"项目%1"_s.arg(i), u"1"_s}));
            // The final data row repeats 项目1 after 700 rows have already gone in, so the unique
            // index created below refuses it.
            QVERIFY(writer.writeRow({QString(), u"放射类"_s, u"项目1"_s, u"1"_s}));
            QVERIFY(writer.finish());
            // The index is created on the table as it stands, whose eight names are all distinct.
            QVERIFY(db.exec(u"CREATE UNIQUE INDEX 检查项目_唯一名称 ON 检查项目 (项目名称)"_s));
        }

        SpreadsheetExchange exchange(scratch.settings());
        QVERIFY(exchange.startImport(priceView(), path));
        QVERIFY(waitFor(exchange));
        QVERIFY(!exchange.outcome().ok);
        // Every failure message starts with the same fixed line, followed by the reason.
        QVERIFY2(exchange.outcome().text.startsWith(u"导入失败！表中数据未改变。\n"_s),
                 qPrintable(exchange.outcome().text));
        QVERIFY2(exchange.outcome().text.contains(reason), qPrintable(exchange.outcome().text));
        // The table must equal its state before the attempt, IDs included.
        QCOMPARE(prices(db), before);

        ScriptedPrompter prompter;
        // A failed outcome is shown as one warning prompt with the 警告： title.
        ExchangeDialogs::showOutcome(exchange.outcome(), prompter, nullptr);
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown.first().title, u"警告："_s);
        QCOMPARE(prompter.shown.first().icon, Prompter::Icon::Warning);
    }

    // Cancelling the file dialog starts nothing.
    void cancelledDialogChangesNothing()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        addPrices(scratch.db(), kTrickyPrices);
        const Rows before = prices(scratch.db());
        QTemporaryDir dir;
        // The prompts' text is compared with Site::path for 备份, so it depends on the site folder
        // set here.
        const test::ScopedSiteDir siteDir(dir.path());

        ScriptedPrompter prompter;
        SpreadsheetExchange exchange(scratch.settings());
        QSignalSpy started(&exchange, &SpreadsheetExchange::started);
        // The prompter has no file answer yet, so both dialogs count as cancelled and return
        // false.
        QVERIFY(!ExchangeDialogs::askImport(exchange, priceView(), prompter, nullptr));
        QVERIFY(!ExchangeDialogs::askExport(exchange, priceView(), prompter, nullptr));
        QCOMPARE(started.size(), 0);
        QCOMPARE(prompter.shown.size(), 2);
        for (const ScriptedPrompter::Shown &shown : std::as_const(prompter.shown)) {
            QCOMPARE(shown.title, u"请选择："_s);
            QCOMPARE(shown.text, Site::path(u"备份"_s));
        }
        QCOMPARE(prices(scratch.db()), before);
        // Nothing was written into the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());

        // A chosen file goes ahead.
        const QString path = dir.filePath(u"备份/价格.xls"_s);
        QVERIFY(QDir(dir.path()).mkpath(u"备份"_s));
        // The scripted answer is a .xls name; the export writes the .xlsx beside it, the chosen
        // path plus 'x', and the INI under the same base name.
        prompter.answerFile(path);
        QVERIFY(ExchangeDialogs::askExport(exchange, priceView(), prompter, nullptr));
        QVERIFY(waitFor(exchange));
        QVERIFY(exchange.outcome().ok);
        QCOMPARE(exchange.outcome().path, path + u'x');
        QVERIFY(QFile::exists(path + u'x'));
        QVERIFY(QFile::exists(dir.filePath(u"备份/价格.ini"_s)));
        // Clears the earlier prompts, so texts() holds only the outcome message.
        prompter.clear();
        ExchangeDialogs::showOutcome(exchange.outcome(), prompter, nullptr);
        QCOMPARE(prompter.texts(),
                 QStringList{u"保存转换文件到：\r\n"_s + QDir::toNativeSeparators(path + u'x')});
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Information);
    }

    // A cancel during the work: the import changes nothing, the export leaves the
    // workbook that was there before.
    void cancelDuringTheWork_data() { test::addEngineRows(); }
    void cancelDuringTheWork()
    {
        EXAM_SCRATCH_TABLES(scratch);
        ExamDatabase &db = scratch.db();
        Rows many;
        // 2000 rows, so the progress reports have a middle to cancel at.
        for (int i = 0; i < 2000; ++i)
            many << QStringList{u"放射类"_s, u"项目%1"_s.arg(i), QString::number(i)};
        {
            // The inserts are committed together as one transaction.
            Transaction bulk(db);
            addPrices(db, many);
            QVERIFY(bulk.commit());
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.xlsx"_s);
        QVERIFY(SheetTransfer(db, priceView()).exportTo(path).ok);
        // The table keeps only the rows with ID up to 10 while the workbook holds 2000, so a
        // completed import would change it.
        QVERIFY(db.exec(u"DELETE FROM 检查项目 WHERE ID > 10"_s));
        const Rows before = prices(db);
        QFile workbook(path);
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        // The workbook's bytes are kept to show that a cancelled export leaves the file as it was.
        const QByteArray bytes = workbook.readAll();
        workbook.close();

        std::atomic_bool cancel{false};
        // Raises the flag once done reaches half of total, for example 1000 of 2000; a total of 0
        // never cancels.
        auto cancelHalfWay = [&cancel](int done, int total) {
            if (total > 0 && done >= total / 2)
                cancel = true;
        };
        SheetTransfer importing(db, priceView());
        // The transfer polls the flag it is given, and the progress callback is what raises it.
        importing.setCancelFlag(&cancel);
        importing.setProgress(cancelHalfWay);
        const TransferResult imported = importing.importFrom(path);
        QVERIFY(!imported.ok);
        QVERIFY(imported.cancelled);
        // The cancelled import must undo both its deletion and its inserts.
        QCOMPARE(prices(db), before);

        // The flag is reset and the table refilled, so the export has 2000 rows to write.
        cancel = false;
        QVERIFY(db.exec(u"DELETE FROM 检查项目"_s));
        {
            Transaction bulk(db);
            addPrices(db, many);
            QVERIFY(bulk.commit());
        }
        SheetTransfer exporting(db, priceView());
        exporting.setCancelFlag(&cancel);
        exporting.setProgress(cancelHalfWay);
        const TransferResult exported = exporting.exportTo(path);
        QVERIFY(exported.cancelled);
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        QCOMPARE(workbook.readAll(), bytes);
        // Only the workbook and the INI from the first export remain, with no partial file beside
        // them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{u"p.ini"_s, u"p.xlsx"_s}));
    }

    // An exchange whose owner goes away stops, and the table is whole either way.
    void destroyedWhileRunning()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        Rows many;
        for (int i = 0; i < 3000; ++i)
            many << QStringList{u"放射类"_s, u"项目%1"_s.arg(i), QString::number(i)};
        {
            Transaction bulk(scratch.db());
            addPrices(scratch.db(), many);
            QVERIFY(bulk.commit());
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(u"p.xlsx"_s);
        QVERIFY(SheetTransfer(scratch.db(), priceView()).exportTo(path).ok);
        // Five rows remain while the workbook holds 3000, so the count afterwards shows which
        // state the table is in.
        QVERIFY(scratch.db().exec(u"DELETE FROM 检查项目 WHERE ID > 5"_s));
        {
            // The exchange is destroyed at the end of this block while its import is still
            // running.
            SpreadsheetExchange exchange(scratch.settings());
            QVERIFY(exchange.startImport(priceView(), path));
            QVERIFY(exchange.isRunning());
            QVERIFY(!exchange.startExport(priceView(), path)); // one at a time
        }
        // Queued events get a chance to run before the table is counted.
        QCoreApplication::processEvents();
        const int count = scratch.db().scalar(u"SELECT count(*) FROM 检查项目"_s).toInt();
        // Either the import was undone (5 rows) or it completed (3000); any other count means a
        // half-done import.
        QVERIFY2(count == 5 || count == 3000, qPrintable(QString::number(count)));
    }

    // A workbook that cannot be written reports why and leaves no file behind.
    void exportFailureIsReported()
    {
        test::ScratchDatabase scratch(Engine::Sqlite, test::Tables::Shared);
        QVERIFY(scratch.isValid());
        QTemporaryDir dir;
        SpreadsheetExchange exchange(scratch.settings());
        // The parent folder does not exist, yet startExport still accepts the job, and the failure
        // arrives in the outcome.
        QVERIFY(exchange.startExport(priceView(), dir.filePath(u"无此目录/p.xlsx"_s)));
        QVERIFY(waitFor(exchange));
        QVERIFY(!exchange.outcome().ok);
        QVERIFY2(exchange.outcome().text.startsWith(u"导出失败！\n无法创建文件"_s),
                 qPrintable(exchange.outcome().text));
        // No workbook, .part file, INI or folder is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

// Runs the tests with a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
