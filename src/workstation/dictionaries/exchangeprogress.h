#pragma once

#include <QProgressBar>

namespace exam {

class Prompter;
class SpreadsheetExchange;
struct ExchangeOutcome;
struct SheetView;

// The progress of a window's spreadsheet exchange: shown while it runs, counting the rows
// once their number is known, busy before.
class ExchangeProgress : public QProgressBar
{
    Q_OBJECT
public:
    explicit ExchangeProgress(SpreadsheetExchange *exchange, QWidget *parent = nullptr);
};

// The dialogs of the 导出 and 导入 buttons.
namespace ExchangeDialogs {

// Asks for the workbook and starts the exchange. False when the dialog was cancelled
// (nothing changes) or an exchange is already running.
bool askExport(SpreadsheetExchange &exchange, const SheetView &view, Prompter &prompter,
               QWidget *parent);
bool askImport(SpreadsheetExchange &exchange, const SheetView &view, Prompter &prompter,
               QWidget *parent);
// The outcome's message, a warning when the exchange failed; a cancelled one shows none.
void showOutcome(const ExchangeOutcome &outcome, Prompter &prompter, QWidget *parent);

} // namespace ExchangeDialogs

} // namespace exam
