#pragma once

#include <QString>

namespace exam {

// Prices are stored as text (单价). They read as the number they begin with, so "12.5",
// "12.5元" and " 12" all count; anything else counts as 0.
class PriceText
{
public:
    static double value(const QString &text);
    // The whole-number part of a price.
    static qint64 whole(const QString &text);
    // The price as the catalogue shows it: its whole number followed by "元"; empty stays
    // empty.
    static QString display(const QString &stored);
    // What to store for the text of a price box: the stored price itself while the box
    // still shows it, otherwise the text without the "元" the box may carry.
    static QString toStore(const QString &boxText, const QString &stored);
};

} // namespace exam
