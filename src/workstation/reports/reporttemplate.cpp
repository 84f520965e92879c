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

QString ReportTemplate::fill(const QString &templateText, const ReportParameters &parameters)
{
    QHash<QString, QString> values;
    for (const ReportParameter &p : parameters)
        values.insert(p.name, p.value);

    static const QRegularExpression encoded(u"%7B%7B(.*?)%7D%7D"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression placeholder(u"\\{\\{\\s*([^{}]*?)\\s*\\}\\}"_s);

    QString text = templateText;
    // An HTML editor may percent-encode the braces and the name inside an attribute.
    if (text.contains(u"%7B"_s, Qt::CaseInsensitive)) {
        QString decoded;
        qsizetype last = 0;
        for (auto it = encoded.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            decoded += QStringView(text).mid(last, m.capturedStart() - last);
            decoded += u"{{"_s + QUrl::fromPercentEncoding(m.captured(1).toUtf8()) + u"}}"_s;
            last = m.capturedEnd();
        }
        decoded += QStringView(text).mid(last);
        text = decoded;
    }

    QString out;
    out.reserve(text.size() + 1024);
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += escaped(values.value(m.captured(1)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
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
