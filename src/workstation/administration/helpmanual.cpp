/*
 * Reads the operators' manual from the :/manual resource folder, limited to a fixed list of
 * chapter files. chapters and search read every chapter's text again on each call.
 * chapterForWindow maps a window's class name to a chapter and falls back to the contents page.
 */
#include "workstation/administration/helpmanual.h"

#include <QFile>
#include <QHash>

using namespace Qt::StringLiterals;

namespace exam::HelpManual {

namespace {

const QStringList &files()
{
    // Only names in this list can be read, and its order is the chapter order everywhere.
    static const QStringList list = {u"index.md"_s,    u"login.md"_s,        u"registration.md"_s,
                                     u"requests.md"_s, u"results.md"_s,      u"analysers.md"_s,
                                     u"reports.md"_s,  u"dictionaries.md"_s, u"maintenance.md"_s};
    return list;
}

} // namespace

QString text(const QString &file)
{
    // A name outside the list gives empty text without opening anything, so only listed chapters
    // are ever read.
    if (!files().contains(file))
        return {};
    QFile f(u":/manual/"_s + file);
    // A listed chapter missing from the resources also gives empty text.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QList<Chapter> chapters()
{
    QList<Chapter> list;
    for (const QString &file : files()) {
        const QString body = text(file);
        // The title is the first line with its "# " removed, so "# 登录" gives "登录". A chapter
        // without that heading, or one that cannot be read, is titled by its file name.
        const QString first = body.section(u'\n', 0, 0);
        list.append({file, first.startsWith(u"# "_s) ? first.mid(2).trimmed() : file});
    }
    return list;
}

QStringList search(const QString &words)
{
    // Each space-separated word is a separate condition; an empty or blank query finds nothing.
    const QStringList wanted = words.simplified().split(u' ', Qt::SkipEmptyParts);
    QStringList found;
    if (wanted.isEmpty())
        return found;
    for (const QString &file : files()) {
        const QString body = text(file);
        // A chapter matches only when it holds every word as a substring, case ignored; "报告 打印"
        // needs both words.
        if (std::all_of(wanted.cbegin(), wanted.cend(), [&body](const QString &w) {
                return body.contains(w, Qt::CaseInsensitive);
            }))
            found << file;
    }
    return found;
}

QString chapterForWindow(const QString &className)
{
    static const QHash<QString, QString> map = {
        {u"exam::LoginWindow"_s, u"login.md"_s},
        {u"exam::MainWindow"_s, u"login.md"_s},
        {u"exam::PasswordChangeWindow"_s, u"login.md"_s},
        {u"exam::ConnectionSettingsWindow"_s, u"login.md"_s},
        {u"exam::RegistrationWindow"_s, u"registration.md"_s},
        {u"exam::RequestWindow"_s, u"requests.md"_s},
        {u"exam::ResultEntryWindow"_s, u"results.md"_s},
        {u"exam::ImageCaptureWindow"_s, u"results.md"_s},
        {u"exam::SerialProfileWindow"_s, u"analysers.md"_s},
        {u"exam::AnalyserSettingsWindow"_s, u"analysers.md"_s},
        {u"exam::UnmatchedResultsWindow"_s, u"analysers.md"_s},
        {u"exam::ResultQueryWindow"_s, u"reports.md"_s},
        {u"exam::StatisticsWindow"_s, u"reports.md"_s},
        {u"exam::LogBrowserWindow"_s, u"reports.md"_s},
        {u"exam::ItemCatalogueWindow"_s, u"dictionaries.md"_s},
        {u"exam::CommonResultsWindow"_s, u"dictionaries.md"_s},
        {u"exam::TemplateEditorWindow"_s, u"dictionaries.md"_s},
        {u"exam::PriceListWindow"_s, u"dictionaries.md"_s},
        {u"exam::WordListWindow"_s, u"dictionaries.md"_s},
        {u"exam::HospitalInfoWindow"_s, u"dictionaries.md"_s},
        {u"exam::PersonalSettingsWindow"_s, u"dictionaries.md"_s},
        {u"exam::ReferenceListsWindow"_s, u"dictionaries.md"_s},
        {u"exam::OperatorPermissionsWindow"_s, u"dictionaries.md"_s},
        {u"exam::DatabaseCheckWindow"_s, u"maintenance.md"_s},
        {u"exam::AboutWindow"_s, u"maintenance.md"_s},
        {u"exam::BackupProgressWindow"_s, u"maintenance.md"_s},
    };
    // A class name missing from the map, an empty one included, gives index.md.
    return map.value(className, u"index.md"_s);
}

} // namespace exam::HelpManual
