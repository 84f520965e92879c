/*
 * Locates, reads and writes the GBK findings template files under the site folder, and holds the
 * template editor's current file for the whole run. write() first checks that every character
 * survives a GBK round trip. Only then does it create the folder and write through QSaveFile.
 */
#include "workstation/results/findingstemplates.h"

#include "common/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// A function-local static, built on first use, holds the path shared by currentFile() and
// setCurrentFile().
QString &current()
{
    static QString path;
    return path;
}

// The first character of the text that GBK cannot store; empty when there is none.
QString firstUnstorable(const QString &text)
{
    // The whole text is checked first; only when its round trip loses something does the slower
    // scan look for the first such character.
    if (Gbk::decode(Gbk::encode(text)) == text)
        return {};
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is tested as one character, so a character outside the basic plane is
        // named whole. A lone high surrogate at the end is tested alone.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, width);
        if (Gbk::decode(Gbk::encode(ch)) != ch)
            return ch;
        i += width;
    }
    // Reached when each piece survives alone but the whole does not; the first character is then
    // named.
    return text.left(1);
}

} // namespace

QString FindingsTemplates::defaultFile(const QString &siteDir, Department department)
{
    switch (department) {
    case Department::Radiology:
        return QDir(siteDir).filePath(u"范本/放射/放射影像所示与意见.txt"_s);
    case Department::Ultrasound:
        return QDir(siteDir).filePath(u"范本/B超/B超影像所示与意见.txt"_s);
    case Department::Ecg:
    case Department::Laboratory:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return {};
    }
    // Reached only for a value outside the enumerators, for which no file is given.
    return {};
}

QString FindingsTemplates::folder(const QString &siteDir, Department department)
{
    switch (department) {
    case Department::Radiology:
        return QDir(siteDir).filePath(u"范本/放射"_s);
    case Department::Ultrasound:
        return QDir(siteDir).filePath(u"范本/B超"_s);
    case Department::Ecg:
    case Department::Laboratory:
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return QDir(siteDir).filePath(u"范本"_s);
    }
    return {};
}

QString FindingsTemplates::fileFilter()
{
    return u"文本文件(*.txt);;所有文件(*)"_s;
}

QString FindingsTemplates::read(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The whole file is read at once and decoded as GBK; an empty path or a failed open both give
    // empty text.
    return Gbk::decode(file.readAll());
}

bool FindingsTemplates::write(const QString &path, const QString &text, QString *error)
{
    const QString bad = firstUnstorable(text);
    if (!bad.isEmpty()) {
        if (error)
            *error = u"范本中的字符“%1”不能保存为GBK文本，范本没有保存。"_s.arg(bad);
        return false;
    }
    // A department's default file may be the first one of its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written aside and put in place at the end, so a failed write leaves the old text.
    QSaveFile file(path);
    // If opening, writing or committing fails, the old file stays, because a QSaveFile that is not
    // committed is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(Gbk::encode(text)) < 0 || !file.commit()) {
        if (error)
            *error = u"范本保存失败：%1"_s.arg(file.errorString());
        return false;
    }
    return true;
}

QString FindingsTemplates::currentFile()
{
    return current();
}

void FindingsTemplates::setCurrentFile(const QString &path)
{
    current() = path;
}

} // namespace exam
