#pragma once

#include "common/databasejob.h"
#include "common/examdatabase.h"
#include "workstation/dictionaries/sheettransfer.h"

#include <QObject>
#include <QString>

#include <atomic>

namespace exam {

// What an exchange ended with, as the window tells it.
struct ExchangeOutcome
{
    bool ok = false;
    bool cancelled = false;
    int rows = 0;
    QString path; // the workbook written or read
    QString text;
    QString title;
};

// The 导出 and 导入 buttons of the price list and the item catalogue: exchanges the rows
// of a view with a workbook on a thread of its own, with a connection of its own to the
// same database, so the window's thread (and the timers it runs) never waits for it.
// One exchange at a time; the destructor cancels a running one and waits for it. The
// buttons' dialogs are in exchangeprogress.h.
class SpreadsheetExchange : public QObject
{
    Q_OBJECT
public:
    explicit SpreadsheetExchange(ConnectionSettings settings, QObject *parent = nullptr);
    ~SpreadsheetExchange() override;

    // Starts writing the view's rows to the workbook (see SheetTransfer::workbookPath).
    bool startExport(const SheetView &view, const QString &path);
    // Starts replacing the view's rows with those of the workbook.
    bool startImport(const SheetView &view, const QString &path);
    bool isRunning() const { return m_running; }
    // Stops a running exchange: the workbook is not written, the table not changed.
    void cancel();

    // The last finished exchange.
    const ExchangeOutcome &outcome() const { return m_outcome; }

    // The texts of the dialogs and messages.
    static QString dialogTitle();                       // "请选择："
    static QString fileFilter();                        // .xlsx and .xls
    static QString defaultSuffix();                     // "xlsx"
    static QString dialogFolder();                      // 备份 in the site folder
    static QString exportDoneText(const QString &path); // "保存转换文件到：\r\n" + path
    static QString exportDoneTitle();                   // "转换完成"
    static QString importDoneText();                    // "恢复文件成功："
    static QString importDoneTitle();                   // "恢复文件"
    // The rows of other categories an import into one category's view left out.
    static QString leftOutText(int rows, const QString &category);
    static QString exportFailedText(const QString &reason);
    static QString importFailedText(const QString &reason);
    static QString failedTitle();

signals:
    void started();
    // Rows done of the total; a total of 0 while the count is not known yet.
    void progress(int done, int total);
    void finished(bool ok, const QString &message);

private:
    enum class Kind { Export, Import };
    bool start(Kind kind, const SheetView &view, const QString &path);
    void complete(Kind kind, const SheetView &view, const QString &path,
                  const TransferResult &result);

    ConnectionSettings m_settings;
    DatabaseJob m_job;
    std::atomic_bool m_cancel{false};
    bool m_running = false;
    ExchangeOutcome m_outcome;
};

} // namespace exam
