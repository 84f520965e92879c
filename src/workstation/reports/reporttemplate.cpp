#include "workstation/reports/reporttemplate.h"

#include "common/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

QString escaped(const QString &value)
{
    QString html = value.toHtmlEscaped();
    html.replace(u"\r\n"_s, u"\n"_s);
    html.replace(u'\r', u'\n');
    html.replace(u"\n"_s, u"<br/>"_s);
    return html;
}

} // namespace

bool ReportTemplate::load(const QString &path)
{
    m_text.clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_error = u"no template file %1"_s.arg(QDir::toNativeSeparators(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || bytes.contains('\0') || !bytes.contains('<')) {
        m_error = u"%1 is not an HTML template"_s.arg(QDir::toNativeSeparators(path));
        return false;
    }
    m_text = decode(bytes);
    m_error.clear();
    return true;
}

QString ReportTemplate::decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    static const QRegularExpression utf8(u"charset\\s*=\\s*[\"']?\\s*utf-?8"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    // The declaration sits in the head; the head is ASCII in either encoding.
    if (utf8.match(QString::fromLatin1(bytes.left(2048))).hasMatch())
        return QString::fromUtf8(bytes);
    return Gbk::decode(bytes);
}

QString ReportTemplate::fill(const ReportParameters &parameters) const
{
    return fill(m_text, parameters);
}

// Both forms of a placeholder are found by a forward scan: its cost grows with the
// length of the template, whatever stray braces it holds.
QString ReportTemplate::fill(const QString &templateText, const ReportParameters &parameters)
{
    QHash<QString, QString> values;
    for (const ReportParameter &p : parameters)
        values.insert(p.name, p.value);
    const QString text = decodeEncodedPlaceholders(templateText);
    const QStringView view(text);

    QString out;
    out.reserve(text.size() + 1024);
    qsizetype last = 0;
    qsizetype open = view.indexOf(u"{{");
    while (open >= 0) {
        // The name runs up to the first brace; a placeholder ends there with "}}".
        qsizetype end = open + 2;
        while (end < view.size() && view.at(end) != u'{' && view.at(end) != u'}')
            ++end;
        if (!view.mid(end).startsWith(u"}}")) {
            open = view.indexOf(u"{{", open + 1);
            continue;
        }
        out += view.mid(last, open - last);
        out += escaped(values.value(view.mid(open + 2, end - open - 2).trimmed().toString()));
        last = end + 2;
        open = view.indexOf(u"{{", last);
    }
    out += view.mid(last);
    return out;
}

// An HTML editor may write a placeholder inside an attribute percent-encoded,
// %7B%7B名称%7D%7D (either case): such a one, on one line, becomes {{名称}}.
QString ReportTemplate::decodeEncodedPlaceholders(const QString &text)
{
    const QStringView view(text);
    qsizetype open = view.indexOf(u"%7B%7B", 0, Qt::CaseInsensitive);
    if (open < 0)
        return text;
    QString out;
    qsizetype last = 0;
    while (open >= 0) {
        const qsizetype lineEnd = view.indexOf(u'\n', open);
        const QStringView line = view.mid(open, lineEnd < 0 ? -1 : lineEnd - open);
        const qsizetype close = line.indexOf(u"%7D%7D", 6, Qt::CaseInsensitive);
        if (close < 0) {
            // No later opening on this line has an end either.
            open = lineEnd < 0 ? -1 : view.indexOf(u"%7B%7B", lineEnd, Qt::CaseInsensitive);
            continue;
        }
        out += view.mid(last, open - last);
        out += u"{{"_s + QUrl::fromPercentEncoding(line.mid(6, close - 6).toUtf8()) + u"}}"_s;
        last = open + close + 6;
        open = view.indexOf(u"%7B%7B", last, Qt::CaseInsensitive);
    }
    out += view.mid(last);
    return out;
}

QString ReportTemplate::logoUrl(const QString &siteDir, const QString &logo)
{
    const QString name = logo.trimmed();
    if (name.isEmpty())
        return {};
    QString relative = name;
    relative.replace(u'\\', u'/');
    QStringList candidates;
    if (QDir::isAbsolutePath(relative))
        candidates << relative;
    else
        candidates << QDir(siteDir).filePath(u"医院标志/"_s + relative)
                   << QDir(siteDir).filePath(u"图片/"_s + relative);
    for (const QString &path : candidates) {
        if (QFileInfo(path).isFile())
            return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    }
    return {};
}

} // namespace exam
