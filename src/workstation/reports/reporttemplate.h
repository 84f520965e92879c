#pragma once

#include "workstation/reports/reportdata.h"

#include <QString>

namespace exam {

// A report template: an HTML file of the site's 打印格式 folder in which {{名称}} stands for
// the report parameter of that name (blanks inside the braces are allowed, and the form
// an HTML editor may write into an attribute, %7B%7B名称%7D%7D, is understood too).
// Values are HTML-escaped and keep their line breaks; a name that has no value leaves
// an empty text. The file is GBK unless it starts with a UTF-8 byte-order mark or
// declares charset=utf-8.
class ReportTemplate
{
public:
    // False when the file is missing, unreadable, empty or not an HTML text.
    bool load(const QString &path);
    QString errorString() const { return m_error; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

    QString fill(const ReportParameters &parameters) const;
    static QString fill(const QString &templateText, const ReportParameters &parameters);

    // The file of a stored logo name as a URL for <img src>: an absolute path as it is,
    // otherwise the name in the site's 医院标志 folder, then in its 图片 folder. Empty when
    // there is no such file.
    static QString logoUrl(const QString &siteDir, const QString &logo);

    // Decodes a template file's bytes (GBK, or UTF-8 as described above).
    static QString decode(const QByteArray &bytes);

private:
    static QString decodeEncodedPlaceholders(const QString &text);

    QString m_text;
    QString m_error;
};

} // namespace exam
