/*
 * Shows a running spreadsheet exchange as a progress bar and wraps its 导出 and 导入 file dialogs and
 * its outcome message. The bar reacts only to the exchange's started, progress and finished
 * signals. The dialog helpers go through Prompter, refuse to start while an exchange runs, and
 * pass the chosen path on to startExport or startImport.
 */
#include "workstation/dictionaries/exchangeprogress.h"

#include "ui/prompter.h"
#include "workstation/dictionaries/spreadsheetexchange.h"

using namespace Qt::StringLiterals;

namespace exam {

ExchangeProgress::ExchangeProgress(SpreadsheetExchange *exchange, QWidget *parent)
    : QProgressBar(parent)
{
    setFormat(u"%v / %m"_s);
    setMaximumWidth(240);
    hide();
    connect(exchange, &SpreadsheetExchange::started, this, [this] {
        // A 0..0 range draws the busy indicator until a row count arrives.
        setRange(0, 0);
        show();
    });
    connect(exchange, &SpreadsheetExchange::progress, this, [this](int done, int total) {
        // A total of zero or less means the count is not known yet, so the bar stays busy instead
        // of showing "0 / 0".
        if (total <= 0) {
            setRange(0, 0);
            return;
        }
        setRange(0, total);
        setValue(done);
    });
    connect(exchange, &SpreadsheetExchange::finished, this, &QWidget::hide);
}

bool ExchangeDialogs::askExport(SpreadsheetExchange &exchange, const SheetView &view,
                                Prompter &prompter, QWidget *parent)
{
    // The running check comes before the dialog, so a second click while busy shows no dialog at
    // all.
    if (exchange.isRunning())
        return false;
    const QString path = prompter.saveFile(
        parent, SpreadsheetExchange::dialogTitle(), SpreadsheetExchange::dialogFolder(),
        SpreadsheetExchange::fileFilter(), SpreadsheetExchange::defaultSuffix());
    // A cancelled dialog returns an empty path, and then nothing starts.
    return !path.isEmpty() && exchange.startExport(view, path);
}

bool ExchangeDialogs::askImport(SpreadsheetExchange &exchange, const SheetView &view,
                                Prompter &prompter, QWidget *parent)
{
    if (exchange.isRunning())
        return false;
    const QString path =
        prompter.openFile(parent, SpreadsheetExchange::dialogTitle(),
                          SpreadsheetExchange::dialogFolder(), SpreadsheetExchange::fileFilter());
    return !path.isEmpty() && exchange.startImport(view, path);
}

void ExchangeDialogs::showOutcome(const ExchangeOutcome &outcome, Prompter &prompter,
                                  QWidget *parent)
{
    // A cancelled exchange, or one with no text, stays silent. Otherwise success shows information
    // and failure a warning.
    if (outcome.cancelled || outcome.text.isEmpty())
        return;
    prompter.message(parent, outcome.text, outcome.title,
                     outcome.ok ? Prompter::Icon::Information : Prompter::Icon::Warning);
}

} // namespace exam
