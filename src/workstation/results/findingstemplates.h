#pragma once

#include "schema/schema.h"

#include <QString>

namespace exam {

// The findings templates of radiology and B-ultrasound: GBK text files under "范本" in the
// site folder, read and written whole, from which the operator copies wording.
class FindingsTemplates
{
public:
    // "范本/放射/放射影像所示与意见.txt" for 放射科, "范本/B超/B超影像所示与意见.txt" for
    // B超室, in the site folder; empty for other departments.
    static QString defaultFile(const QString &siteDir, Department department);
    // Where the file dialogs start: "范本/放射", "范本/B超", else "范本".
    static QString folder(const QString &siteDir, Department department);
    // "文本文件(*.txt)" and "所有文件(*)" for the file dialogs.
    static QString fileFilter();

    // The whole text of a file; empty when it is missing or cannot be read.
    static QString read(const QString &path);
    // Replaces the file's content with the text. Refused, with the file untouched, when the
    // text holds a character GBK cannot store or the file cannot be written.
    static bool write(const QString &path, const QString &text, QString *error);

    // The template editor's current file for the whole program run (empty at start).
    static QString currentFile();
    static void setCurrentFile(const QString &path);
};

} // namespace exam
