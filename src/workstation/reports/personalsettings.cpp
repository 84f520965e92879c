/*
 * Loads and saves the personal settings: per-workstation keys in the site's INI file through
 * WorkstationConfig, and the shared prompt symbols in the first row of 提示符. load() reads the INI
 * keys, then the prompt row, remembering its key and values in the store. save() first checks that
 * every value can be held by the INI file, then writes step by step through writeChanged() and
 * savePrompts(). Each write covers only what differs from what is stored or was loaded, so
 * savePrompts() depends on a preceding load().
 */
#include "workstation/reports/personalsettings.h"

#include "common/inifile.h"
#include "common/siteconfig.h"
#include "workstation/reports/printsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// One INI key together with the text to write for it.
struct IniEntry
{
    QString section;
    QString key;
    QString value;
};

// Switches are stored as IniFile's on and off texts; load() turns them back into bool with
// IniFile::isOn.
QString flag(bool on)
{
    return on ? IniFile::onText() : IniFile::offText();
}

// The keys the window writes, in the order of a save, one group per step.
QList<QList<IniEntry>> iniGroups(const PersonalSettings &s)
{
    // The group index fixes the write order in save(): group 0, then the prompt symbols, group 1,
    // the start-up entry, then groups 2 onward. Inserting a group here moves keys before or after
    // the start-up entry. Texts are trimmed; flags are already normalised by flag().
    return {
        {{u"DYWQ"_s, u"JNGS"_s, s.laboratoryTemplate.trimmed()},
         {u"DYWQ"_s, u"WQDZ"_s, s.radiologyTemplate.trimmed()},
         {u"DYWQ"_s, u"BQGS"_s, s.ultrasoundTemplate.trimmed()},
         {u"DYJBZ"_s, u"上"_s, s.topMargin.trimmed()},
         {u"DYJBZ"_s, u"左"_s, s.leftMargin.trimmed()},
         {u"DYBQ"_s, u"宽"_s, s.labelWidth.trimmed()},
         {u"DYBQ"_s, u"高"_s, s.labelHeight.trimmed()}},
        {{u"SFTS"_s, u"SC"_s, flag(s.promptNumbers)}, {u"SFTS"_s, u"FH"_s, flag(s.promptTexts)}},
        {{u"CTQT"_s, u"QT"_s, flag(s.autostart)}},
        {{u"CTBFSJ"_s, u"备份时间"_s, s.backupHour.trimmed()}},
        {{u"DYDHK"_s, u"DYDHK"_s, flag(s.showDialog)}, {u"DYDHK"_s, u"DHYN"_s, flag(s.preview)}},
    };
}

// Writes the entries whose value differs from the file's, one replacement of the file
// per section.
bool writeChanged(IniFile &ini, const QList<IniEntry> &entries)
{
    // sections keeps the order in which sections first appear, since QHash order is unspecified.
    // For example, if DYWQ/JNGS, DYJBZ/上 and DYWQ/WQDZ all changed, sections is {DYWQ, DYJBZ} and
    // DYWQ gets two pairs in one write.
    QStringList sections;
    QHash<QString, QList<std::pair<QString, QString>>> changed;
    for (const IniEntry &e : entries) {
        // The comparison is exact text, so a stored switch that is neither the on nor the off text
        // counts as changed and is rewritten.
        if (ini.read(e.section, e.key) == e.value)
            continue;
        if (!sections.contains(e.section))
            sections << e.section;
        changed[e.section].append({e.key, e.value});
    }
    for (const QString &section : std::as_const(sections)) {
        // Stops at the first section that fails; sections already written stay written.
        if (!ini.writeEntries(section, changed.value(section)))
            return false;
    }
    return true;
}

} // namespace

// An empty program falls back to the running executable's path, so the start-up entry starts this
// program.
PersonalSettingsStore::PersonalSettingsStore(ExamDatabase &db, QString siteDir, Autostart autostart,
                                             QString program)
    : m_db(db)
    , m_siteDir(std::move(siteDir))
    , m_autostart(std::move(autostart))
    , m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{
}

// This order matches the prompts array index and the columns after 记录顺序 in load()'s query;
// savePrompts() relies on it for both the UPDATE and the insert.
QStringList PersonalSettingsStore::promptFields()
{
    return {u"数字类提示符1"_s, u"数字类提示符2"_s, u"数字类提示符3"_s,
            u"文字类提示符1"_s, u"文字类提示符2"_s, u"符号类提示符1"_s,
            u"符号类提示符2"_s, u"为空时提示"_s,    u"差值提示符"_s};
}

PersonalSettings PersonalSettingsStore::load()
{
    clearError();
    PersonalSettings s;
    const WorkstationConfig ini(m_siteDir);
    s.laboratoryTemplate = ini.read(u"DYWQ"_s, u"JNGS"_s);
    s.radiologyTemplate = ini.read(u"DYWQ"_s, u"WQDZ"_s);
    s.ultrasoundTemplate = ini.read(u"DYWQ"_s, u"BQGS"_s);
    s.topMargin = ini.read(u"DYJBZ"_s, u"上"_s);
    s.leftMargin = ini.read(u"DYJBZ"_s, u"左"_s);
    s.labelWidth = ini.read(u"DYBQ"_s, u"宽"_s);
    s.labelHeight = ini.read(u"DYBQ"_s, u"高"_s);
    s.promptNumbers = IniFile::isOn(ini.read(u"SFTS"_s, u"SC"_s));
    s.promptTexts = IniFile::isOn(ini.read(u"SFTS"_s, u"FH"_s));
    s.autostart = IniFile::isOn(ini.read(u"CTQT"_s, u"QT"_s));
    s.showDialog = IniFile::isOn(ini.read(u"DYDHK"_s, u"DYDHK"_s));
    s.preview = IniFile::isOn(ini.read(u"DYDHK"_s, u"DHYN"_s));
    s.backupHour = ini.read(u"CTBFSJ"_s, u"备份时间"_s);

    // Reset before the query so a failed read leaves promptsLoaded false and no stale key; save()
    // then leaves the prompt symbols alone.
    m_promptsLoaded = false;
    m_promptKey = QVariant();
    m_loadedPrompts = {};
    bool ok = false;
    // Only the first row by 记录顺序 is read; column 0 is its key and columns 1 … promptCount are the
    // symbols, in promptFields() order.
    QSqlQuery q =
        m_db.query(m_db.dialect().limit(u"SELECT 记录顺序, %1 FROM 提示符 ORDER BY 记录顺序"_s.arg(
                                            promptFields().join(u", "_s)),
                                        1),
                   {}, &ok);
    if (!ok) {
        fail(m_db.lastError());
        return s;
    }
    // An empty table still counts as loaded, with empty symbols and a null key, so a later save
    // with symbols inserts a row.
    if (q.next()) {
        m_promptKey = q.value(0);
        for (int i = 0; i < PersonalSettings::promptCount; ++i)
            m_loadedPrompts[i] = q.value(i + 1).toString();
    }
    m_promptsLoaded = true;
    s.prompts = m_loadedPrompts;
    return s;
}

bool PersonalSettingsStore::save(const PersonalSettings &s)
{
    clearError();
    const QList<QList<IniEntry>> groups = iniGroups(s);
    for (const QList<IniEntry> &group : groups) {
        for (const IniEntry &e : group) {
            // Every value is checked before anything is written, so a refused value leaves the INI
            // file, 提示符 and the start-up entry untouched.
            if (!IniFile::canHold(e.value))
                return fail(
                    u"“%1”不能写入设置文件：设置只能是一行文字，且不能含有GBK以外的字符。"_s.arg(
                        e.value));
        }
    }

    WorkstationConfig ini(m_siteDir);
    const QString iniFailure = u"设置文件写入失败："_s + QDir::toNativeSeparators(ini.path());
    if (!writeChanged(ini, groups.at(0)))
        return fail(iniFailure);
    // savePrompts() sets its own error message, so its failure is passed on without another
    // fail().
    if (m_promptsLoaded && !savePrompts(s.prompts))
        return false;
    if (!writeChanged(ini, groups.at(1)))
        return fail(iniFailure);
    // The start-up entry is enabled or disabled on every save, whether or not the switch changed.
    const bool entry =
        s.autostart ? m_autostart.enable(m_program, m_siteDir) : m_autostart.disable();
    if (!entry)
        return fail(u"开机启动项写入失败："_s + QDir::toNativeSeparators(m_autostart.entryPath()));
    for (int i = 2; i < groups.size(); ++i) {
        if (!writeChanged(ini, groups.at(i)))
            return fail(iniFailure);
    }
    return true;
}

bool PersonalSettingsStore::savePrompts(
    const std::array<QString, PersonalSettings::promptCount> &prompts)
{
    const QStringList fields = promptFields();
    QStringList assignments;
    QVariantList values;
    for (int i = 0; i < PersonalSettings::promptCount; ++i) {
        // Only symbols that differ from those loaded go into the SET list; when none differ,
        // nothing is written.
        if (prompts[i] == m_loadedPrompts[i])
            continue;
        assignments << fields.at(i) + u" = ?"_s;
        values << prompts[i];
    }
    if (assignments.isEmpty())
        return true;

    // The table holds one row; a table without one gets it, so the symbols are not lost.
    if (!m_promptKey.isNull()) {
        const SqlResult r =
            m_db.exec(u"UPDATE 提示符 SET %1 WHERE 记录顺序 = ?"_s.arg(assignments.join(u", "_s)),
                      values + QVariantList{m_promptKey});
        if (!r)
            return fail(u"提示符写入失败："_s + r.error.message);
        // No affected row means no row matched the loaded key, so the code falls through and
        // inserts a new row.
        if (r.rowsAffected > 0) {
            m_loadedPrompts = prompts;
            return true;
        }
    }
    // The insert writes all promptCount symbols, not only the changed ones, so the new row holds
    // the full set; scalar() returns its new 记录顺序 for later updates.
    QVariantList all;
    for (const QString &p : prompts)
        all << p;
    bool ok = false;
    const QVariant key =
        m_db.scalar(m_db.dialect().insert(u"提示符"_s, fields, u"记录顺序"_s), all, &ok);
    if (!ok)
        return fail(u"提示符写入失败："_s + m_db.lastError().message);
    // Remembering the new key and values lets the next save from this store update that row and
    // compare against what is now stored.
    m_promptKey = key;
    m_loadedPrompts = prompts;
    return true;
}

QStringList PersonalSettingsStore::templateFiles() const
{
    // Lists files ending in .html or .htm, sorted by name, with no subfolders.
    return QDir(PrintSettings::templateFolder(m_siteDir))
        .entryList({u"*.html"_s, u"*.htm"_s}, QDir::Files, QDir::Name);
}

} // namespace exam
