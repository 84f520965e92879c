#include "workstation/dictionaries/exchangeprogress.h"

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
        setRange(0, 0);
        show();
    });
    connect(exchange, &SpreadsheetExchange::progress, this, [this](int done, int total) {
        if (total <= 0) {
            setRange(0, 0);
            return;
        }
        setRange(0, total);
        setValue(done);
    });
    connect(exchange, &SpreadsheetExchange::finished, this, &QWidget::hide);
}

} // namespace exam
