#pragma once

#include "workstation/core/workstationcontext.h"
#include "workstation/reports/personalsettings.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace exam {

// 个性设置: the report templates, margins, printer dialog and preview switches and the
// start-up entry of this workstation, and the prompt symbols all workstations share.
// Opens without an owner, as a window of its own.
class PersonalSettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PersonalSettingsWindow(const WorkstationContext &context, QWidget *parent = nullptr);

private:
    void buildUi();
    void load();
    void chooseTemplate(QComboBox *combo);
    void save();
    PersonalSettings shown() const;

    WorkstationContext m_ctx;
    PersonalSettingsStore m_store;

    QComboBox *m_laboratoryTemplate = nullptr;
    QComboBox *m_radiologyTemplate = nullptr;
    QComboBox *m_ultrasoundTemplate = nullptr;
    QLineEdit *m_topMargin = nullptr;
    QLineEdit *m_leftMargin = nullptr;
    QLineEdit *m_labelWidth = nullptr;
    QLineEdit *m_labelHeight = nullptr;
    QCheckBox *m_promptNumbers = nullptr;
    QCheckBox *m_promptTexts = nullptr;
    QCheckBox *m_autostart = nullptr;
    QCheckBox *m_showDialog = nullptr;
    QCheckBox *m_preview = nullptr;
    QLineEdit *m_backupHour = nullptr;
    std::array<QLineEdit *, PersonalSettings::promptCount> m_prompts{};
};

} // namespace exam
