#include "workstation/dictionaries/spreadsheetexchange.h"

#include "common/site.h"

#include <QDir>
#include <QThread>

#include <new>

using namespace Qt::StringLiterals;

namespace exam {

SpreadsheetExchange::SpreadsheetExchange(ConnectionSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

SpreadsheetExchange::~SpreadsheetExchange()
{
    m_cancel = true;
    if (m_thread)
        m_thread->wait();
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
    if (m_running || path.isEmpty())
        return false;
    if (m_thread)
        m_thread->wait();
    m_cancel = false;
    m_running = true;
    // The worker's own connection: a connection belongs to the thread that opened it.
    m_thread.reset(QThread::create([this, kind, view, path, settings = m_settings] {
        TransferResult result;
        // An exception ends here, never the program: the scopes it leaves roll the
        // transaction back and close the connection.
        try {
            ExamDatabase db;
            if (!db.open(settings)) {
                result.error = u"无法连接数据库："_s + db.lastError().message;
            } else {
                SheetTransfer transfer(db, view);
                transfer.setCancelFlag(&m_cancel);
                transfer.setProgress([this](int done, int total) {
                    QMetaObject::invokeMethod(
                        this, [this, done, total] { emit progress(done, total); },
                        Qt::QueuedConnection);
                });
                result = kind == Kind::Export ? transfer.exportTo(path) : transfer.importFrom(path);
            }
        } catch (const std::bad_alloc &) {
            result = {};
            result.error = u"内存不足"_s;
        } catch (...) {
            result = {};
            result.error = u"程序内部错误"_s;
        }
        // Queued to this object: dropped if it is gone by then.
        QMetaObject::invokeMethod(
            this, [this, kind, view, path, result] { complete(kind, view, path, result); },
            Qt::QueuedConnection);
    }));
    m_thread->start();
    emit started();
    return true;
}

void SpreadsheetExchange::complete(Kind kind, const SheetView &view, const QString &path,
                                   const TransferResult &result)
{
    m_thread->wait();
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
        const QString reason = result.cancelled ? u"已取消"_s : result.error;
        outcome.text = kind == Kind::Export ? exportFailedText(reason) : importFailedText(reason);
        outcome.title = failedTitle();
    }
    m_outcome = outcome;
    emit finished(outcome.ok, outcome.text);
}

} // namespace exam
