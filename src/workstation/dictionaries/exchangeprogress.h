#pragma once

#include <QProgressBar>

namespace exam {

class SpreadsheetExchange;

// The progress of a window's spreadsheet exchange: shown while it runs, counting the rows
// once their number is known, busy before.
class ExchangeProgress : public QProgressBar
{
    Q_OBJECT
public:
    explicit ExchangeProgress(SpreadsheetExchange *exchange, QWidget *parent = nullptr);
};

} // namespace exam
