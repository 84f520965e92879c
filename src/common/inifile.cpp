/*
 * Reads and edits a GBK INI file as a list of lines. Each reading method loads the whole file
 * through readLines, finds the section header with findSection and scans up to sectionEnd, and
 * splitEntry parses each line. Writing methods first check every value with valueProblem, edit the
 * loaded lines with setEntry, and then replace the whole file through writeLines. m_error keeps
 * the reason for the last failed write.
 */
#include "common/inifile.h"

#include "common/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The section name when the line opens a section, otherwise a null text.
QString sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith(u'[')) {
        const auto close = t.indexOf(u']');
        if (close > 0)
            return t.mid(1, close - 1).trimmed();
    }
    return {};
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    // Blank lines count as comments, so splitEntry skips them along with ';' and '#' lines.
    return t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#');
}

// Splits "key=value"; returns false for a line without '='.
bool splitEntry(const QString &line, QString *key, QString *value)
{
    if (isComment(line))
        return false;
    // The first '=' splits the line, so a key never contains '=' but a value may.
    const auto eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    // The value is trimmed, and then one pair of matching outer quotes is removed: `name = " a "`
    // reads as " a ".
    QString v = line.mid(eq + 1).trimmed();
    if (v.size() >= 2 &&
        ((v.startsWith(u'"') && v.endsWith(u'"')) || (v.startsWith(u'\'') && v.endsWith(u'\''))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the section's header line, or -1.
int findSection(const QStringList &lines, const QString &section)
{
    // The first header with the name wins; a later section with the same name is ignored by both
    // reads and writes.
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = sectionOf(lines.at(i));
        if (!name.isNull() && sameName(name, section))
            return i;
    }
    return -1;
}

// One past the last line of the section that starts at header.
int sectionEnd(const QStringList &lines, int header)
{
    int i = header + 1;
    // Comment and blank lines up to the next header, or up to the end of the file, belong to the
    // section.
    while (i < lines.size() && sectionOf(lines.at(i)).isNull())
        ++i;
    return i;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QStringList IniFile::readLines() const
{
    QFile file(m_path);
    // A missing or unreadable file reads as no lines, so every lookup returns the empty text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = Gbk::decode(file.readAll());
    text.replace(u"\r\n"_s, u"\n"_s);
    QStringList lines = text.split(u'\n');
    // The line break that ends the file would otherwise leave an empty last line, which writeLines
    // would turn into an extra blank line on every write.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IniFile::writeLines(const QStringList &lines)
{
    const QFileInfo info(m_path);
    if (!info.absoluteDir().exists()) {
        m_error = u"文件夹不存在：%1"_s.arg(info.absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = u"不能写入 %1：%2"_s.arg(m_path, file.errorString());
        return false;
    }
    // The new file is made owner-only before anything is written into it.
    if (m_ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_error = u"不能设置 %1 的权限"_s.arg(m_path);
        // Drops the temporary file, so the old file stays as it was.
        file.cancelWriting();
        return false;
    }
    // Lines are joined with CRLF, and the file ends with a line break.
    QString text = lines.join(u"\r\n"_s);
    text += u"\r\n"_s;
    file.write(Gbk::encode(text));
    if (!file.commit()) {
        m_error = u"不能写入 %1：%2"_s.arg(m_path, file.errorString());
        return false;
    }
    m_error.clear();
    return true;
}

QString IniFile::read(const QString &section, const QString &key) const
{
    const QStringList lines = readLines();
    const int header = findSection(lines, section);
    if (header < 0)
        return {};
    const int end = sectionEnd(lines, header);
    QString k;
    QString v;
    for (int i = header + 1; i < end; ++i) {
        // The first matching key in the section wins.
        if (splitEntry(lines.at(i), &k, &v) && sameName(k, key))
            return v;
    }
    return {};
}

int IniFile::readInt(const QString &section, const QString &key, int fallback) const
{
    bool ok = false;
    // An empty or non-numeric value such as "abc" fails toInt and gives the fallback.
    const int value = read(section, key).toInt(&ok);
    return ok ? value : fallback;
}

QStringList IniFile::keys(const QString &section) const
{
    const QStringList lines = readLines();
    const int header = findSection(lines, section);
    if (header < 0)
        return {};
    QStringList out;
    QString k;
    QString v;
    // Keys are listed in file order, and a key that appears twice is listed twice.
    for (int i = header + 1, end = sectionEnd(lines, header); i < end; ++i) {
        if (splitEntry(lines.at(i), &k, &v))
            out << k;
    }
    return out;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const QString &line : readLines()) {
        const QString name = sectionOf(line);
        if (!name.isNull())
            out << name;
    }
    return out;
}

QList<std::pair<QString, QString>> IniFile::entries(const QString &section) const
{
    const QStringList lines = readLines();
    const int header = findSection(lines, section);
    if (header < 0)
        return {};
    QList<std::pair<QString, QString>> out;
    QString k;
    QString v;
    for (int i = header + 1, end = sectionEnd(lines, header); i < end; ++i) {
        if (splitEntry(lines.at(i), &k, &v))
            out.append({k, v});
    }
    return out;
}

namespace {

bool quotedAtBothEnds(const QString &value)
{
    return value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                                 (value.startsWith(u'\'') && value.endsWith(u'\'')));
}

// The value as it stands in the file: in quotes when reading would otherwise trim it or
// take its own quotes away.
QString storedForm(const QString &value)
{
    // Example: " a" is stored as "\" a\"", and "\"x\"" is stored as "\"\"x\"\"". Reading removes
    // exactly one pair of quotes, so both come back as they were written.
    if (value != value.trimmed() || quotedAtBothEnds(value))
        return u'"' + value + u'"';
    return value;
}

// Sets one key in the lines of a file, creating the section when it is missing.
void setEntry(QStringList &lines, const QString &section, const QString &key,
              const QString &rawValue)
{
    const QString value = storedForm(rawValue);
    const QString entry = key + u'=' + value;
    const int header = findSection(lines, section);
    if (header < 0) {
        // A blank line separates the new section from the previous one unless the file already
        // ends with a blank line.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << u'[' + section + u']' << entry;
        return;
    }
    const int end = sectionEnd(lines, header);
    QString k;
    QString v;
    for (int i = header + 1; i < end; ++i) {
        if (splitEntry(lines.at(i), &k, &v) && sameName(k, key)) {
            // The key keeps the spelling already in the file, even when the caller wrote it in a
            // different letter case.
            lines[i] = k + u'=' + value;
            return;
        }
    }
    // After the section's last entry, before any blank lines that separate it from the next.
    int insertAt = end;
    while (insertAt > header + 1 && lines.at(insertAt - 1).trimmed().isEmpty())
        --insertAt;
    lines.insert(insertAt, entry);
}

} // namespace

QString IniFile::valueProblem(const QString &value)
{
    for (const QChar c : value) {
        // A NUL character is refused as well, with the same message.
        if (c == u'\n' || c == u'\r' || c == QChar(0))
            return u"设置值不能含有换行"_s;
    }
    // A character that GBK lacks does not come back unchanged from a round trip through GBK.
    if (Gbk::decode(Gbk::encode(value)) == value)
        return {};
    // Name the first character that does not come back.
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A surrogate pair is checked as one character, so the message names the whole character.
        const qsizetype length = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QString ch = value.mid(i, length);
        if (Gbk::decode(Gbk::encode(ch)) != ch)
            return u"设置值含有GBK不能表示的字符“%1”"_s.arg(ch);
        // Together with the loop's ++i, this steps past the second half of a surrogate pair.
        i += length - 1;
    }
    // Reached when every character round-trips alone but the whole text does not.
    return u"设置值不能用GBK保存"_s;
}

bool IniFile::accepts(const QString &value)
{
    const QString problem = valueProblem(value);
    if (problem.isEmpty())
        return true;
    m_error = problem;
    return false;
}

bool IniFile::checkEntries(const QList<std::pair<QString, QString>> &entries)
{
    // Stops at the first refused value, which leaves its reason in m_error; nothing is written
    // then.
    for (const auto &entry : entries) {
        if (!accepts(entry.second))
            return false;
    }
    return true;
}

bool IniFile::write(const QString &section, const QString &key, const QString &value)
{
    // The check comes before the file is read, so a refused value leaves the file untouched.
    if (!checkEntries({{key, value}}))
        return false;
    QStringList lines = readLines();
    setEntry(lines, section, key, value);
    return writeLines(lines);
}

bool IniFile::writeEntries(const QString &section,
                           const QList<std::pair<QString, QString>> &entries)
{
    if (!checkEntries(entries))
        return false;
    QStringList lines = readLines();
    // Every entry is applied to the same lines and written once; a key given twice ends with its
    // later value.
    for (const auto &[key, value] : entries)
        setEntry(lines, section, key, value);
    return writeLines(lines);
}

bool IniFile::removeKey(const QString &section, const QString &key)
{
    QStringList lines = readLines();
    const int header = findSection(lines, section);
    // A missing section or key counts as success, and the file is not touched.
    if (header < 0)
        return true;
    QString k;
    QString v;
    for (int i = header + 1, end = sectionEnd(lines, header); i < end; ++i) {
        if (splitEntry(lines.at(i), &k, &v) && sameName(k, key)) {
            // Only the first matching line is removed.
            lines.removeAt(i);
            return writeLines(lines);
        }
    }
    return true;
}

bool IniFile::canHold(const QString &value)
{
    if (value.contains(u'\r') || value.contains(u'\n'))
        return false;
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    // The Stateless flag keeps the encoder free of state carried between calls, and hasError
    // reports a character that GBK cannot encode.
    return !encoder.hasError() && Gbk::decode(bytes) == value;
}

bool IniFile::isOn(const QString &value)
{
    // The match is exact, so "真 " with a trailing space counts as off.
    return value == onText();
}

bool IniFile::isNumericOn(const QString &value)
{
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    // "1.00000001" counts as on, while "0.9", "真" and the empty text count as off; "真" and the
    // empty text fail to parse as numbers.
    return ok && std::fabs(number - 1.0) < 0.0000001;
}

QString IniFile::onText()
{
    return u"真"_s;
}

QString IniFile::offText()
{
    return u"假"_s;
}

} // namespace exam
