/*
 * Reads the leading number of a price text, truncates it for display with 元, and decides what to
 * store from a price box's text.
 */
#include "workstation/core/pricetext.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace exam {

double PriceText::value(const QString &text)
{
    const QString t = text.trimmed();
    int end = 0;
    // The scan keeps an optional sign, then digits with at most one point. "-12.5元" gives "-12.5",
    // "12.3.4" gives "12.3", and "元12" gives an empty prefix and so 0.
    if (end < t.size() && (t.at(end) == u'-' || t.at(end) == u'+'))
        ++end;
    bool point = false;
    while (end < t.size() && (t.at(end).isDigit() || (t.at(end) == u'.' && !point))) {
        if (t.at(end) == u'.')
            point = true;
        ++end;
    }
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

qint64 PriceText::whole(const QString &text)
{
    // trunc drops the fraction toward zero: "-12.7" gives -12.
    return qint64(std::trunc(value(text)));
}

QString PriceText::display(const QString &stored)
{
    if (stored.trimmed().isEmpty())
        return {};
    return QString::number(whole(stored)) + u"元"_s;
}

QString PriceText::toStore(const QString &boxText, const QString &stored)
{
    // While the box still shows display(stored), for example "12元" for a stored "12.5", the stored
    // "12.5" is kept rather than 12.
    if (!stored.isEmpty() && boxText == display(stored))
        return stored;
    QString t = boxText.trimmed();
    if (t.endsWith(u"元"_s))
        t.chop(1);
    return t.trimmed();
}

} // namespace exam
