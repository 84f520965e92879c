/*
 * Reads and writes the rows and columns of an exported workbook in an INI file beside it, through
 * IniFile, with the section and key names supplied by the three static accessors.
 */
#include "workstation/dictionaries/dimensionsfile.h"

#include "common/inifile.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam {

QString DimensionsFile::section()
{
    return u"aa"_s;
}

QString DimensionsFile::rowsKey()
{
    return u"行数"_s;
}

QString DimensionsFile::columnsKey()
{
    return u"列数"_s;
}

QString DimensionsFile::pathFor(const QString &workbook)
{
    // "检查项目.xls" has suffix "xls": dropping those three characters keeps the dot, giving
    // "检查项目.ini". A name without a suffix, such as "data", gets ".ini" appended.
    const QString suffix = QFileInfo(workbook).suffix();
    if (suffix.isEmpty())
        return workbook + u".ini"_s;
    return workbook.left(workbook.size() - suffix.size()) + u"ini"_s;
}

DimensionsFile::Dimensions DimensionsFile::read(const QString &workbook)
{
    const IniFile ini(pathFor(workbook));
    Dimensions d;
    d.rows = ini.readInt(section(), rowsKey(), -1);
    d.columns = ini.readInt(section(), columnsKey(), -1);
    // Any negative stored number reads as -1, the same as a missing key, so isComplete treats both
    // alike.
    if (d.rows < 0)
        d.rows = -1;
    if (d.columns < 0)
        d.columns = -1;
    return d;
}

bool DimensionsFile::write(const QString &workbook, int rows, int columns, QString *error)
{
    const QString path = pathFor(workbook);
    IniFile ini(path);
    // If the rows key cannot be written, the columns key is not tried.
    if (ini.write(section(), rowsKey(), QString::number(rows)) &&
        ini.write(section(), columnsKey(), QString::number(columns)))
        return true;
    // Numbers of an earlier export would describe another workbook. The file may hold
    // more than these keys, so only they go.
    ini.removeKey(section(), rowsKey());
    // The error is set only when the caller passed somewhere to put it.
    ini.removeKey(section(), columnsKey());
    if (error)
        *error = u"无法写入尺寸文件："_s + QDir::toNativeSeparators(path);
    return false;
}

} // namespace exam
