#pragma once

#include <QString>

#include <optional>

namespace exam {

class ExamDatabase;

// The hospital's name, logo and the two information lines printed on reports: the first
// rows of 使用设置 (单位名称, 医院标志) and 咨询信息 (咨询信息, 医院信息).
struct HospitalInfo
{
    QString name; // 使用设置.单位名称
    QString logo; // 使用设置.医院标志: a file name inside the site's 医院标志 folder
    QString information;  // 咨询信息.咨询信息
    QString hospitalText; // 咨询信息.医院信息
    // 使用设置.是否审核 ("报告需审核"): saved results wait for a second operator's review
    // before they are printed. Only the administrator changes it: save() leaves the stored
    // switch alone while this holds nothing.
    std::optional<bool> reviewRequired;

    // Reads the first rows; a table without a row reads as empty texts.
    static bool load(ExamDatabase &db, HospitalInfo *info, QString *error);
    // Writes both first rows in one transaction; a table without a row gets one.
    static bool save(ExamDatabase &db, const HospitalInfo &info, QString *error);

    // The folder of the logos: 医院标志 in the site folder.
    static QString logoFolder(const QString &siteDir);
    // The logo file a stored name stands for.
    static QString logoPath(const QString &siteDir, const QString &logo);
    // The name to store for a chosen picture file: its path inside the logo folder. A file
    // from elsewhere is first copied into the folder (under a free name). Empty, with the
    // reason, when it cannot be copied.
    static QString adoptLogo(const QString &siteDir, const QString &chosen, QString *error);
};

} // namespace exam
