/*
 * Runs an export or import of a SheetView on a DatabaseJob and reports back on this object's
 * thread. start refuses a second exchange while m_running is set, clears the shared cancel flag,
 * and gives the job a SheetTransfer that reads m_cancel and posts its progress through queued
 * calls. complete turns the TransferResult into an ExchangeOutcome with its message texts, stores
 * it and emits finished. The static text functions supply the wording of the dialogs and messages.
 */
#include "workstation/dictionaries/spreadsheetexchange.h"

#include "common/site.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace exam {

SpreadsheetExchange::SpreadsheetExchange(ConnectionSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

SpreadsheetExchange::~SpreadsheetExchange()
{
    // Setting the flag before waiting makes a running transfer stop, so the wait below does not
    // sit through a whole export or import.
    m_cancel = true;
    m_job.wait();
}

QString SpreadsheetExchange::dialogTitle()
{
    return u"请选择："_s;
}

QString SpreadsheetExchange::fileFilter()
{
    return u"电子表格 (*.xlsx *.xls)"_s;
}

QString SpreadsheetExchange::defaultSuffix()
{
    return u"xlsx"_s;
}

QString SpreadsheetExchange::dialogFolder()
{
    return Site::path(u"备份"_s);
}

QString SpreadsheetExchange::exportDoneText(const QString &path)
{
    return u"保存转换文件到：\r\n"_s + QDir::toNativeSeparators(path);
}

QString SpreadsheetExchange::exportDoneTitle()
{
    return u"转换完成"_s;
}

QString SpreadsheetExchange::importDoneText()
{
    return u"恢复文件成功："_s;
}

QString SpreadsheetExchange::importDoneTitle()
{
    return u"恢复文件"_s;
}

QString SpreadsheetExchange::leftOutText(int rows, const QString &category)
{
    return u"工作簿中另有 %1 行不属于%2，没有导入。"_s.arg(rows).arg(category);
}

QString SpreadsheetExchange::exportFailedText(const QString &reason)
{
    return u"导出失败！\n"_s + reason;
}

QString SpreadsheetExchange::importFailedText(const QString &reason)
{
    return u"导入失败！表中数据未改变。\n"_s + reason;
}

QString SpreadsheetExchange::failedTitle()
{
    return u"警告："_s;
}

bool SpreadsheetExchange::startExport(const SheetView &view, const QString &path)
{
    // Only the export path is rewritten, so a chosen "list.xls" is written as "list.xlsx"; an
    // import reads the file exactly as chosen.
    return start(Kind::Export, view, SheetTransfer::workbookPath(path));
}

bool SpreadsheetExchange::startImport(const SheetView &view, const QString &path)
{
    return start(Kind::Import, view, path);
}

void SpreadsheetExchange::cancel()
{
    m_cancel = true;
}

bool SpreadsheetExchange::start(Kind kind, const SheetView &view, const QString &path)
{
    // A refused start returns before m_cancel is cleared, so a cancel already requested for the
    // running job still holds.
    if (m_running || path.isEmpty())
        return false;
    m_cancel = false;
    m_running = true;
    // An exception leaves the scopes that roll the transaction back and close the
    // connection; the job's error says so.
    m_job.start<TransferResult>(
        this, m_settings,
        [this, kind, view, path](ExamDatabase &db) {
            SheetTransfer transfer(db, view);
            // m_cancel is atomic because the job's thread reads it while cancel() writes it from
            // this object's thread.
            transfer.setCancelFlag(&m_cancel);
            transfer.setProgress([this](int done, int total) {
                // The callback runs on the job's thread; the queued call moves the emit onto this
                // object's thread, where receivers of progress live.
                QMetaObject::invokeMethod(
                    this, [this, done, total] { emit progress(done, total); },
                    Qt::QueuedConnection);
            });
            return kind == Kind::Export ? transfer.exportTo(path) : transfer.importFrom(path);
        },
        [this, kind, view, path](const TransferResult &result) {
            complete(kind, view, path, result);
        });
    emit started();
    return true;
}

void SpreadsheetExchange::complete(Kind kind, const SheetView &view, const QString &path,
                                   const TransferResult &result)
{
    // Cleared before finished is emitted, so a receiver of finished may start the next exchange
    // without start refusing it.
    m_running = false;
    ExchangeOutcome outcome;
    outcome.ok = result.ok;
    outcome.cancelled = result.cancelled;
    outcome.rows = result.rows;
    outcome.path = path;
    if (result.ok) {
        outcome.text = kind == Kind::Export ? exportDoneText(path) : importDoneText();
        if (result.leftOut > 0)
            outcome.text += u'\n' + leftOutText(result.leftOut, view.value);
        outcome.title = kind == Kind::Export ? exportDoneTitle() : importDoneTitle();
    } else {
        // A cancelled exchange still takes the failure texts, with 已取消 given as the reason.
        const QString reason = result.cancelled ? u"已取消"_s : result.error;
        outcome.text = kind == Kind::Export ? exportFailedText(reason) : importFailedText(reason);
        outcome.title = failedTitle();
    }
    // Stored before the signal, so outcome() called from a finished handler already returns this
    // result.
    m_outcome = outcome;
    emit finished(outcome.ok, outcome.text);
}

} // namespace exam
