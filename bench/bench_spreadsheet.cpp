// Exports and imports the whole item catalogue (项目) and a large price list (检查项目)
// through the spreadsheet exchange, on SQLite and, when a server is named as for the tests,
// on PostgreSQL. Prints the time of each direction and the longest time the event loop of
// the calling (window) thread went without a turn meanwhile. Then the price list window of
// the administrator (every row listed) does the same through its buttons: the time from the
// click until the window lists the rows again, and its longest pause, the listing included.
//
//   bench_spreadsheet [--items 10000] [--prices 50000] [--dir DIR]
//
// --dir keeps the workbooks in DIR; otherwise they go to a temporary folder.

#include "benchsupport.h"
#include "common/examdatabase.h"
#include "schema/schema.h"
#include "ui/prompter.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/dictionaries/pricelistwindow.h"
#include "workstation/dictionaries/spreadsheetexchange.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Inserts rows into the table, one value per column, each produced by text(row, column). All rows
// go into one transaction through one prepared statement, so every value is bound as text. It
// returns false without committing as soon as the prepare or any insert fails.
bool fill(ExamDatabase &db, const QString &table, const QStringList &columns, int rows,
          const std::function<QString(int row, int column)> &text)
{
    Transaction transaction(db);
    QSqlQuery insert(db.connection());
    // One placeholder per column. For example, three columns give "?, ?, ?".
    const QString marks = QStringList(columns.size(), u"?"_s).join(u", "_s);
    if (!insert.prepare(
            u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u", "_s), marks)))
        return false;
    // The statement is prepared once and only re-bound for each row, so the fill measures inserts
    // rather than parsing.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns.size(); ++c)
            insert.bindValue(c, text(r, c));
        if (!insert.exec())
            return false;
    }
    return transaction.commit();
}

// The outcome of one timed exchange. ok and message come from the exchange's outcome, or "not
// started" when start failed. seconds runs from just before start until finished arrives.
struct Run
{
    bool ok = false;
    QString message;
    double seconds = 0;
    qint64 longestPauseMs = 0;
};

// Runs one exchange while a 5 ms timer on this thread notes the longest gap between
// its turns.
Run measure(SpreadsheetExchange &exchange, const std::function<bool()> &start)
{
    Run run;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    // restart returns the time since the previous tick and resets the clock, so each tick records
    // the gap that ended with it, and only the longest gap is kept.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        run.longestPauseMs = std::max(run.longestPauseMs, sinceTick.restart());
    });
    // The spy is attached before start runs, so a finished signal emitted while starting is still
    // recorded.
    QSignalSpy finished(&exchange, &SpreadsheetExchange::finished);
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    // A start that fails leaves ok false and seconds 0. The ticker then stops when it goes out of
    // scope.
    if (!start()) {
        run.message = u"not started"_s;
        return run;
    }
    // QSignalSpy::wait turns the event loop, so the ticker keeps firing meanwhile. The loop
    // repeats each 60 s wait until the signal arrives, so there is no overall time limit.
    while (finished.isEmpty())
        finished.wait(60000);
    run.seconds = clock.nsecsElapsed() / 1e9;
    // The work done on this thread when the exchange finished (a window listing its rows
    // again) counts up to here, with no tick after it.
    run.longestPauseMs = std::max(run.longestPauseMs, sinceTick.elapsed());
    ticker.stop();
    // The outcome is read only after finished, once the exchange has settled it.
    run.ok = exchange.outcome().ok;
    run.message = exchange.outcome().text;
    return run;
}

// The price list window's 导出 and 导入, clicked as the administrator would.
void benchWindow(const QString &engineName, ExamDatabase &db, int prices, const QString &dir)
{
    // The session is a shared singleton. The operator and department set here stay set after this
    // function returns.
    SessionContext &session = SessionContext::instance();
    session.operatorName = PermissionSet::administratorName();
    session.department = PermissionSet::administratorName();
    PermissionSet permissions;
    ScriptedPrompter prompter;
    const WorkstationContext context(db, session, permissions, prompter, dir);
    QElapsedTimer clock;
    clock.start();
    // openSeconds covers constructing and showing the window, which is where it lists the price
    // rows.
    PriceListWindow window(context);
    window.show();
    const double openSeconds = clock.nsecsElapsed() / 1e9;
    // The window's own exchange is found by its object name, so the finished signal being measured
    // is the one its buttons start.
    auto *exchange = window.findChild<SpreadsheetExchange *>(u"电子表格交换"_s);
    const QString path = QDir(dir).filePath(u"%1-window.xlsx"_s.arg(engineName));
    // Before each click the path is queued as the prompter's file answer, so the window gets its
    // file without a dialog. The lambda returns whether the exchange is running, so a click that
    // starts nothing is reported as "not started".
    const auto press = [&](const QString &button) {
        return measure(*exchange, [&] {
            prompter.answerFile(path);
            window.findChild<QPushButton *>(button)->click();
            return exchange->isRunning();
        });
    };
    // The export runs before the import, and both use the same path, so the import reads the
    // workbook just written.
    const Run out = press(u"按钮放射导出"_s);
    const Run in = press(u"按钮放射导入"_s);
    bench::print(
        u"%1 price list window: %2 rows listed in %3 s; export %4 s%5, import and list again %6 "
        u"s%7; "
        "window paused at most %8 ms (export) and %9 ms (import and listing)"_s.arg(engineName)
            .arg(prices)
            .arg(openSeconds, 0, 'f', 2)
            .arg(out.seconds, 0, 'f', 2)
            .arg(out.ok ? QString() : u" FAILED ("_s + out.message + u')')
            .arg(in.seconds, 0, 'f', 2)
            .arg(in.ok ? QString() : u" FAILED ("_s + in.message + u')')
            .arg(out.longestPauseMs)
            .arg(in.longestPauseMs));
}

// For one engine, this creates the item catalogue and the price list, fills them with generated
// rows, and times an export then an import of each table. It finishes with the price list window.
// A failure to create or fill the tables is printed, and the engine is then skipped.
void benchEngine(const QString &engineName, ExamDatabase &db, const ConnectionSettings &settings,
                 int items, int prices, const QString &dir)
{
    const Table &catalogue = *Schema::sharedTable(u"项目"_s);
    const Table &priceList = *Schema::sharedTable(u"检查项目"_s);
    QString error;
    if (!Schema::create(db, {catalogue, priceList}, &error)) {
        bench::print(u"%1: cannot create the tables: %2"_s.arg(engineName, error));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const QStringList itemColumns = catalogue.columnNames();
    const QStringList categories{u"放射类"_s, u"B超类"_s, u"心电图类"_s};
    // The && skips filling the price list when the catalogue fill failed.
    const bool filled = fill(db, catalogue.name, itemColumns, items,
                             [&](int r, int c) {
                                 // Column 0 holds 1 to rows, and column 3 cycles from 10 to 99.
                                 // Each column from 4 on holds its own name, a dash and the row
                                 // modulo 100. For example, row 205 in column X gives "X-5".
                                 switch (c) {
                                 case 0:
                                     return QString::number(r + 1);
                                 case 1:
                                     return u"生化"_s;
                                 case 2:
                                     return u"检验项目%1"_s.arg(r + 1);
                                 case 3:
                                     return QString::number(10 + r % 90);
                                 default:
                                     return u"%1-%2"_s.arg(itemColumns.at(c)).arg(r % 100);
                                 }
                             }) &&
                        fill(db, priceList.name, {u"项目大类"_s, u"项目名称"_s, u"单价"_s}, prices,
                             [&](int r, int c) {
                                 // The category cycles through the three entries by row, and the
                                 // price runs from 20 to 319.
                                 switch (c) {
                                 case 0:
                                     return categories.at(r % 3);
                                 case 1:
                                     return u"检查项目%1（平扫）"_s.arg(r + 1);
                                 default:
                                     return QString::number(20 + r % 300);
                                 }
                             });
    if (!filled) {
        bench::print(u"%1: cannot fill the tables: %2"_s.arg(engineName, db.lastError().message));
        return;
    }
    bench::print(u"%1: filled %2 items and %3 prices in %4 s"_s.arg(engineName)
                     .arg(items)
                     .arg(prices)
                     .arg(clock.elapsed() / 1000.0, 0, 'f', 2));

    // label names the workbook file and the printed line. rows and fields are the generated sizes,
    // printed beside the measured figures.
    const struct
    {
        QString label;
        SheetView view;
        int rows;
        int fields;
    } cases[] = {
        {u"项目"_s, {catalogue.name, {}, {}}, items, int(itemColumns.size())},
        {u"检查项目"_s, {priceList.name, {}, {}}, prices, int(priceList.columns.size())},
    };
    // One exchange serves every case, so each measure waits on the finished signal of this same
    // object.
    SpreadsheetExchange exchange(settings);
    for (const auto &c : cases) {
        const QString path = QDir(dir).filePath(u"%1-%2.xlsx"_s.arg(engineName, c.label));
        const Run out = measure(exchange, [&] { return exchange.startExport(c.view, path); });
        const Run in = measure(exchange, [&] { return exchange.startImport(c.view, path); });
        // The table's row count after the import is printed beside the generated count, so the two
        // can be compared.
        const int count = db.scalar(u"SELECT count(*) FROM "_s + c.view.table).toInt();
        bench::print(
            u"%1 %2: %3 rows x %4 fields, %5 MB: export %6 s%7, import %8 s%9, rows after %10; "
            "window thread paused at most %11 ms (export) and %12 ms (import)"_s
                .arg(engineName, c.label)
                .arg(c.rows)
                .arg(c.fields)
                .arg(QFileInfo(path).size() / 1e6, 0, 'f', 1)
                .arg(out.seconds, 0, 'f', 2)
                .arg(out.ok ? QString() : u" FAILED ("_s + out.message + u')')
                .arg(in.seconds, 0, 'f', 2)
                .arg(in.ok ? QString() : u" FAILED ("_s + in.message + u')')
                .arg(count)
                .arg(out.longestPauseMs)
                .arg(in.longestPauseMs));
    }
    // The window bench works on the price list already filled, and exported and imported, above.
    benchWindow(engineName, db, prices, dir);
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a display the offscreen platform is used, unless the caller already chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"items"_s, u"items of 项目"_s, u"n"_s, u"10000"_s});
    parser.addOption({u"prices"_s, u"rows of 检查项目"_s, u"n"_s, u"50000"_s});
    parser.addOption({u"dir"_s, u"folder that keeps the workbooks"_s, u"dir"_s});
    parser.process(app);
    const int items = parser.value(u"items"_s).toInt();
    const int prices = parser.value(u"prices"_s).toInt();
    QTemporaryDir temporary;
    // Without --dir the workbooks go to the temporary folder, which is removed when main returns.
    const QString dir = parser.isSet(u"dir"_s) ? parser.value(u"dir"_s) : temporary.path();
    QDir().mkpath(dir);

    {
        // The braces end the SQLite scratch database before the PostgreSQL run starts.
        test::ScratchDatabase sqlite(Engine::Sqlite);
        if (sqlite.isValid())
            benchEngine(u"sqlite"_s, sqlite.db(), sqlite.settings(), items, prices, dir);
        else
            bench::print(u"sqlite: "_s + sqlite.error());
    }
    if (test::postgresConfigured()) {
        test::ScratchDatabase pg(Engine::PostgreSql);
        if (pg.isValid())
            benchEngine(u"postgresql"_s, pg.db(), pg.settings(), items, prices, dir);
        else
            bench::print(u"postgresql: "_s + pg.error());
    } else {
        bench::print(u"postgresql: no server named (EXAM_TEST_PG_PORT), skipped"_s);
    }
    // The exit status is 0 even when a step failed, because failures only show in the printed
    // lines.
    return 0;
}
