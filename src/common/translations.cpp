/*
 * Installs Qt's Chinese qtbase, qtmultimedia and qtserialport translations from Qt's translations
 * folder. The application owns each translator, a file that fails to load is deleted, and nothing
 * happens without an application.
 */
#include "common/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace exam {

void installChineseTranslations()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString &name :
         {u"qtbase_zh_CN"_s, u"qtmultimedia_zh_CN"_s, u"qtserialport_zh_CN"_s}) {
        auto *translator = new QTranslator(app);
        if (translator->load(name, dir))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace exam
