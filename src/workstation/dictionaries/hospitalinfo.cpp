/*
 * Loads and saves the hospital's report details from the first rows of the 使用设置 and 咨询信息 tables
 * through Recordset, and manages logo files in the site's 医院标志 folder. save() writes both rows
 * inside one Transaction and commits only after both updates succeed. adoptLogo turns a chosen
 * picture into the name stored in 医院标志, copying it into the folder when it lies outside.
 */
#include "workstation/dictionaries/hospitalinfo.h"

#include "common/examdatabase.h"
#include "common/recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString kSettings = u"使用设置"_s;
const QString kInformation = u"咨询信息"_s;

// Writes the fields into the first row of the table, or into a new row when it has none.
bool writeFirstRow(ExamDatabase &db, const QString &table,
                   const QList<std::pair<QString, QVariant>> &fields, QString *error)
{
    // The whole table is opened, but only its first row is changed, or a new row is appended when
    // it is empty.
    Recordset rows(&db);
    if (!rows.openTable(table)) {
        *error = rows.lastError().message;
        return false;
    }
    if (rows.isEmpty())
        rows.addNew();
    else
        rows.moveFirst();
    for (const auto &[field, value] : fields)
        rows.setValue(field, value);
    if (!rows.update()) {
        *error = rows.lastError().message;
        return false;
    }
    return true;
}

} // namespace

bool HospitalInfo::load(ExamDatabase &db, HospitalInfo *info, QString *error)
{
    Recordset settings(&db);
    Recordset information(&db);
    if (!settings.openTable(kSettings) || !information.openTable(kInformation)) {
        *error = settings.isOpen() ? information.lastError().message : settings.lastError().message;
        return false;
    }
    *info = {};
    settings.moveFirst();
    information.moveFirst();
    info->name = settings.text(u"单位名称"_s);
    info->logo = settings.text(u"医院标志"_s);
    info->information = information.text(u"咨询信息"_s);
    info->hospitalText = information.text(u"医院信息"_s);
    // An empty table reads as false. load therefore always fills reviewRequired, and a save of
    // loaded values writes the switch back.
    info->reviewRequired = !settings.isEmpty() && settings.yesNo(u"是否审核"_s);
    return true;
}

bool HospitalInfo::save(ExamDatabase &db, const HospitalInfo &info, QString *error)
{
    // Both first rows are written inside this transaction; any failure returns before commit.
    Transaction transaction(db);
    if (!transaction.isActive()) {
        *error = transaction.error().message;
        return false;
    }
    QList<std::pair<QString, QVariant>> settings{{u"单位名称"_s, info.name},
                                                 {u"医院标志"_s, info.logo}};
    // An empty optional leaves the field out of the list, so the stored switch is kept.
    if (info.reviewRequired)
        settings.append({u"是否审核"_s, *info.reviewRequired});
    if (!writeFirstRow(db, kSettings, settings, error) ||
        !writeFirstRow(db, kInformation,
                       {{u"咨询信息"_s, info.information}, {u"医院信息"_s, info.hospitalText}},
                       error))
        return false;
    if (!transaction.commit()) {
        *error = transaction.error().message;
        return false;
    }
    return true;
}

QString HospitalInfo::logoFolder(const QString &siteDir)
{
    return QDir(siteDir).filePath(u"医院标志"_s);
}

QString HospitalInfo::logoPath(const QString &siteDir, const QString &logo)
{
    if (logo.isEmpty())
        return {};
    QString relative = logo;
    // Stored names may use backslashes; they are turned into slashes before being joined to the
    // folder.
    relative.replace(u'\\', u'/');
    return QDir(logoFolder(siteDir)).filePath(relative);
}

QString HospitalInfo::adoptLogo(const QString &siteDir, const QString &chosen, QString *error)
{
    const QDir folder(logoFolder(siteDir));
    const QFileInfo file(chosen);
    // canonicalFilePath is empty for a missing file, and the folder's is empty while the folder
    // does not exist yet.
    const QString canonicalFolder = QFileInfo(folder.path()).canonicalFilePath();
    const QString canonicalFile = file.canonicalFilePath();
    if (canonicalFile.isEmpty()) {
        *error = u"文件不存在："_s + QDir::toNativeSeparators(chosen);
        return {};
    }
    // The trailing '/' keeps a sibling folder such as "医院标志2" from matching. A file at
    // 医院标志/sub/a.png is stored as "sub/a.png", without copying.
    if (!canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + u'/'))
        return canonicalFile.mid(canonicalFolder.size() + 1);

    // A picture from elsewhere becomes one of the site's logos.
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        *error = u"无法创建文件夹："_s + QDir::toNativeSeparators(folder.path());
        return {};
    }
    QString name = file.fileName();
    const QString suffix = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
    // Existing names get a counter: if "logo.png" is taken, "logo(2).png" is tried, then
    // "logo(3).png".
    for (int n = 2; folder.exists(name); ++n)
        name = u"%1(%2)%3"_s.arg(file.completeBaseName()).arg(n).arg(suffix);
    if (!QFile::copy(canonicalFile, folder.filePath(name))) {
        *error = u"无法复制文件到："_s + QDir::toNativeSeparators(folder.filePath(name));
        return {};
    }
    return name;
}

} // namespace exam
