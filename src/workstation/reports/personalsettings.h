#pragma once

#include "common/autostart.h"
#include "common/errorstate.h"
#include "common/examdatabase.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

namespace exam {

// The settings of the personal settings window: those of one workstation in "vozod.ini"
// and the prompt symbols that every workstation shares (the first row of 提示符).
struct PersonalSettings
{
    static constexpr int promptCount = 9;

    QString laboratoryTemplate; // DYWQ/JNGS
    QString radiologyTemplate;  // DYWQ/WQDZ
    QString ultrasoundTemplate; // DYWQ/BQGS
    QString topMargin;          // DYJBZ/上, as typed
    QString leftMargin;         // DYJBZ/左, as typed
    QString labelWidth;         // DYBQ/宽: specimen label width in mm, as typed
    QString labelHeight;        // DYBQ/高: specimen label height in mm, as typed
    bool promptNumbers = false; // SFTS/SC
    bool promptTexts = false;   // SFTS/FH
    bool autostart = false;     // CTQT/QT: start the workstation with the desktop session
    bool showDialog = false;    // DYDHK/DYDHK
    bool preview = false;       // DYDHK/DHYN
    QString backupHour;         // CTBFSJ/备份时间: kept as it is
    // 数字类提示符1 … 3, 文字类提示符1 … 2, 符号类提示符1 … 2, 为空时提示, 差值提示符 (beside
    // a result that changed from the patient's previous one beyond its limit).
    std::array<QString, promptCount> prompts;
};

// Loads and saves the personal settings. A save writes only what changed, so opening and
// saving without changes leaves "vozod.ini" and 提示符 as they were (but a switch that was
// neither "真" nor "假" becomes "假"). A value the INI file cannot hold unchanged is
// refused before anything is written; a save stops at the first write that fails, and
// errorString() says which. The start-up entry follows the switch at every save.
class PersonalSettingsStore : public ErrorState
{
public:
    // program: the file the start-up entry starts.
    PersonalSettingsStore(ExamDatabase &db, QString siteDir,
                          Autostart autostart = Autostart::workstation(), QString program = {});

    static QStringList promptFields();

    // Reads the settings. The prompt symbols may fail to load (see promptsLoaded() and
    // errorString()); the INI settings are read all the same.
    PersonalSettings load();
    bool promptsLoaded() const { return m_promptsLoaded; }

    // Writes the settings, in this order: templates and margins, prompt symbols (only when
    // they were loaded), the two prompt switches, the start-up entry with CTQT/QT, the
    // backup hour, the dialog and preview switches.
    bool save(const PersonalSettings &settings);

    // The template files in the site's 打印格式 folder, by name.
    QStringList templateFiles() const;

private:
    bool savePrompts(const std::array<QString, PersonalSettings::promptCount> &prompts);

    ExamDatabase &m_db;
    QString m_siteDir;
    Autostart m_autostart;
    QString m_program;
    bool m_promptsLoaded = false;
    QVariant m_promptKey; // 记录顺序 of the row loaded; null when the table had none
    std::array<QString, PersonalSettings::promptCount> m_loadedPrompts;
};

} // namespace exam
