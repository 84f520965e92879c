#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace exam {

// The delimiters of an ASTM message (taken from its header record H) or of an HL7 message
// (from MSH-1 and MSH-2).
struct Delimiters
{
    QChar field = u'|';
    QChar repeat = u'\\';
    QChar component = u'^';
    QChar escape = u'&';
    QChar subcomponent; // HL7 only

    static Delimiters astm() { return {}; }
    static Delimiters hl7() { return {u'|', u'~', u'^', u'\\', u'&'}; }
    // Whether the characters can delimit: distinct, printable, no letter, digit or space.
    bool isValid() const;
};

// Escape sequences: the escape character around F, S, R, E (and T for the subcomponent
// delimiter) stands for that delimiter in a value; Xhh… for bytes in hexadecimal (read as
// Latin-1); .br for a line break; H, N and any other sequence carry no text.
QString unescape(QStringView text, const Delimiters &delimiters);
QString escape(QStringView text, const Delimiters &delimiters);

// One ASTM record or HL7 segment: fields split at the field delimiter, each field at the
// repeat delimiter, each repeat at the component delimiter. Fields are counted from 0, the
// record type (ASTM) or segment name (HL7) being field 0.
class DelimitedRecord
{
public:
    DelimitedRecord() = default;
    DelimitedRecord(QStringView text, const Delimiters &delimiters);

    qsizetype size() const { return m_fields.size(); }
    // The field as it stands in the text, escapes not read.
    QString field(qsizetype index) const;
    // Component `component` (from 1) of repeat `repeat` (from 1) of the field, unescaped.
    QString component(qsizetype index, int component = 1, int repeat = 1) const;
    // The repeats of the field, each with its components unescaped and joined by the
    // component delimiter.
    QStringList repeats(qsizetype index) const;
    // The first repeat of the field, as repeats() gives it.
    QString value(qsizetype index) const;

private:
    QString joinedComponents(QStringView repeat) const;

    Delimiters m_delimiters;
    QStringList m_fields;
};

} // namespace exam
