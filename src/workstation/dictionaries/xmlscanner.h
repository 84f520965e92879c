#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace exam {

// A forward reader of XML for the large parts of a workbook (the sheet, its shared
// strings), several times faster than QXmlStreamReader on them: elements by local name
// (the prefix dropped), attributes, and text with the predefined entities, character
// references and CDATA sections resolved and line ends read as "\n". It checks that the
// elements nest and close, and refuses document type declarations, which no workbook
// holds, and elements nested deeper than any workbook nests them. The data must outlive
// the scanner.
class XmlScanner
{
public:
    enum Token { StartElement, EndElement, Text, EndDocument, Invalid };
    static constexpr int kMaxDepth = 256;

    explicit XmlScanner(QByteArrayView data);

    Token next();
    Token token() const { return m_token; }
    bool atEnd() const { return m_token == EndDocument || m_token == Invalid; }
    bool hasError() const { return m_token == Invalid; }
    QString errorString() const { return m_error; }
    // The line of the error, counted from 1.
    int errorLine() const;

    // The local name of the element of a StartElement or EndElement token.
    QByteArrayView name() const { return m_name; }
    // The value of an attribute of the current start element, found by its local name;
    // empty when it has none.
    QString attribute(QByteArrayView localName) const;
    // The same as written, for values that hold no entities (cell names, types).
    QByteArrayView rawAttribute(QByteArrayView localName) const;
    // The text of a Text token.
    QString text() const;

    // Skips the rest of the current element, up to and including its end.
    void skipElement();

private:
    Token fail(const QString &error);
    Token readTag();
    static QByteArrayView localName(QByteArrayView qualified);
    static bool decodeInto(QByteArrayView raw, QByteArray *out);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    Token m_token = Invalid;
    QByteArrayView m_name;
    QByteArrayView m_attributes; // the start tag between its name and its end
    QByteArrayView m_text;
    bool m_cdata = false;
    bool m_pendingEnd = false; // an empty element <x/> gives its end next
    bool m_seenRoot = false;
    QList<QByteArrayView> m_open; // qualified names of the open elements
    QString m_error;
};

} // namespace exam
