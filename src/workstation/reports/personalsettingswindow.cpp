/*
 * A top-level window for editing the personal settings. The constructor builds the widgets and
 * fills them through load(), which takes its values from a PersonalSettingsStore. Save collects
 * the widgets back into a PersonalSettings through shown() and passes it to that same store, which
 * compares against what its load() read so it writes only changes. Outcomes are reported through
 * the context's prompter, and the window closes only after a successful save.
 */
#include "workstation/reports/personalsettingswindow.h"
#include "workstation/reports/specimenlabels.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/printsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

// m_store is built in the initialiser list; buildUi() must run before load() because load() writes
// into the widgets buildUi() creates.
PersonalSettingsWindow::PersonalSettingsWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_store(context.db(), context.siteDir())
{
    // Qt::Window makes this a separate top-level window even though it has a parent.
    setWindowFlag(Qt::Window);
    setObjectName(u"个性设置"_s);
    setWindowTitle(m_ctx.session().productTitle);
    buildUi();
    load();
}

void PersonalSettingsWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框个性设置"_s);
    layout->addWidget(headingLabel(u"个性设置"_s, this));

    auto *printing = new QGroupBox(u"打印设置"_s, this);
    printing->setObjectName(u"分组框打印设置"_s);
    auto *form = new QGridLayout(printing);
    // The folder is listed once, when the window is built; a file added later appears only in a
    // newly opened window or through 选择.
    const QStringList files = m_store.templateFiles();
    // Each entry describes one template row: its label, the object names of its combo and button,
    // and the member that receives the combo.
    const struct
    {
        QString caption, combo, chooser;
        QComboBox **target;
    } templates[] = {
        {u"检验打印格式："_s, u"组合框打印格式"_s, u"按钮个性设置选择"_s, &m_laboratoryTemplate},
        {u"放射打印格式："_s, u"组合框打印格式1"_s, u"按钮个性设置选择1"_s, &m_radiologyTemplate},
        {u"B超打印格式："_s, u"组合框打印格式2"_s, u"按钮个性设置选择2"_s, &m_ultrasoundTemplate},
    };
    int row = 0;
    for (const auto &t : templates) {
        auto *combo = new QComboBox(printing);
        combo->setObjectName(t.combo);
        // Editable so a name that is not in the folder listing, such as one already stored in the
        // INI file, can still be shown and saved as typed.
        combo->setEditable(true);
        combo->addItems(files);
        combo->setMinimumWidth(220);
        auto *choose = new QPushButton(u"选择"_s, printing);
        choose->setObjectName(t.chooser);
        form->addWidget(new QLabel(t.caption, printing), row, 0);
        form->addWidget(combo, row, 1);
        form->addWidget(choose, row, 2);
        *t.target = combo;
        // The combo is captured by value so each 选择 button fills its own row.
        connect(choose, &QPushButton::clicked, this, [this, combo] { chooseTemplate(combo); });
        ++row;
    }
    m_topMargin = new QLineEdit(printing);
    m_topMargin->setObjectName(u"编辑框上边距"_s);
    m_leftMargin = new QLineEdit(printing);
    m_leftMargin->setObjectName(u"编辑框左边距"_s);
    auto *margins = new QHBoxLayout;
    margins->addWidget(new QLabel(u"上边距："_s, printing));
    margins->addWidget(m_topMargin);
    margins->addWidget(new QLabel(u"左边距："_s, printing));
    margins->addWidget(m_leftMargin);
    margins->addWidget(new QLabel(u"（毫米）"_s, printing));
    form->addLayout(margins, row++, 0, 1, 3);

    // The specimen labels' size; empty boxes keep the default.
    const QSizeF label = SpecimenLabels::defaultSize();
    // The placeholder shows the default size in millimetres, so an empty box reads as the default
    // without any value being stored.
    const auto sizeBox = [printing](const QString &name, const QString &accessible, qreal mm) {
        auto *box = new QLineEdit(printing);
        box->setObjectName(name);
        box->setAccessibleName(accessible);
        box->setPlaceholderText(QString::number(mm));
        box->setMaximumWidth(60);
        return box;
    };
    m_labelWidth = sizeBox(u"编辑框标签宽度"_s, u"标签宽度（毫米）"_s, label.width());
    m_labelHeight = sizeBox(u"编辑框标签高度"_s, u"标签高度（毫米）"_s, label.height());
    auto *labelSize = new QHBoxLayout;
    labelSize->addWidget(new QLabel(u"标签宽："_s, printing));
    labelSize->addWidget(m_labelWidth);
    labelSize->addWidget(new QLabel(u"高："_s, printing));
    labelSize->addWidget(m_labelHeight);
    labelSize->addWidget(new QLabel(u"（毫米）"_s, printing));
    labelSize->addStretch();
    form->addLayout(labelSize, row++, 0, 1, 3);

    // Creates a named check box under the given parent; it is used for both group boxes.
    const auto checkBox = [](const QString &name, const QString &caption, QWidget *parent) {
        auto *box = new QCheckBox(caption, parent);
        box->setObjectName(name);
        return box;
    };
    m_showDialog = checkBox(u"选择框显示打印对话框"_s, u"是否显示显示打印对话框"_s, printing);
    m_preview = checkBox(u"选择框是否启动打印预览"_s, u"是否启动打印预览"_s, printing);
    form->addWidget(m_showDialog, row++, 0, 1, 3);
    form->addWidget(m_preview, row++, 0, 1, 3);

    auto *others = new QGroupBox(u"其它设置"_s, this);
    others->setObjectName(u"分组框其它设置"_s);
    auto *otherForm = new QGridLayout(others);
    m_promptNumbers = checkBox(u"选择框数字时是否提示"_s, u"结果为数字时是否提示："_s, others);
    m_promptTexts = checkBox(u"选择框字符时是否提示"_s, u"结果为字符时是否提示："_s, others);
    m_autostart = checkBox(u"选择框自动启动"_s, u"是否随系统启动程序"_s, others);
    otherForm->addWidget(m_promptNumbers, 0, 0);
    otherForm->addWidget(m_promptTexts, 0, 1);
    otherForm->addWidget(m_autostart, 1, 0, 1, 2);
    // The daily backup hour is kept as it is, out of sight.
    m_backupHour = new QLineEdit(others);
    m_backupHour->setObjectName(u"编辑框备份时间"_s);
    auto *backupLabel = new QLabel(u"自动备份时间：每天"_s, others);
    auto *hourLabel = new QLabel(u"点"_s, others);
    // The box is still filled by load() and read by shown(), so the stored backup hour is saved
    // back unchanged while it and its labels stay hidden.
    for (QWidget *w : std::initializer_list<QWidget *>{m_backupHour, backupLabel, hourLabel})
        w->hide();

    auto *prompts = new QGroupBox(u"提示符"_s, this);
    prompts->setObjectName(u"分组框提示符"_s);
    auto *promptForm = new QGridLayout(prompts);
    const QStringList captions{u"数字类提示符1："_s, u"数字类提示符2："_s, u"数字类提示符3："_s,
                               u"文字类提示符1："_s, u"文字类提示符2："_s, u"符号类提示符1："_s,
                               u"符号类提示符2："_s, u"为空时提示："_s,    u"差值提示符："_s};
    // Two symbols per grid row: symbol i goes to row i / 2, with its label in column (i % 2) * 2
    // and its box next to it. For example, i = 5 gives row 2, label column 2, box column 3.
    for (int i = 0; i < PersonalSettings::promptCount; ++i) {
        m_prompts[i] = new QLineEdit(prompts);
        m_prompts[i]->setObjectName(u"编辑框提示符"_s + QString::number(i + 1));
        promptForm->addWidget(new QLabel(captions.at(i), prompts), i / 2, (i % 2) * 2);
        promptForm->addWidget(m_prompts[i], i / 2, (i % 2) * 2 + 1);
    }

    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按钮个性设置保存"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);

    // The prompt group is placed between the printing and other groups, not in the order the
    // groups were built.
    layout->addWidget(printing);
    layout->addWidget(prompts);
    layout->addWidget(others);
    layout->addLayout(buttons);
    layout->addStretch();
    connect(saveButton, &QPushButton::clicked, this, &PersonalSettingsWindow::save);
}

void PersonalSettingsWindow::load()
{
    // A failed read of the prompt symbols still returns the INI values, which are shown as usual.
    const PersonalSettings s = m_store.load();
    m_laboratoryTemplate->setEditText(s.laboratoryTemplate);
    m_radiologyTemplate->setEditText(s.radiologyTemplate);
    m_ultrasoundTemplate->setEditText(s.ultrasoundTemplate);
    m_topMargin->setText(s.topMargin);
    m_leftMargin->setText(s.leftMargin);
    m_labelWidth->setText(s.labelWidth);
    m_labelHeight->setText(s.labelHeight);
    m_promptNumbers->setChecked(s.promptNumbers);
    m_promptTexts->setChecked(s.promptTexts);
    m_autostart->setChecked(s.autostart);
    m_showDialog->setChecked(s.showDialog);
    m_preview->setChecked(s.preview);
    m_backupHour->setText(s.backupHour);
    for (int i = 0; i < PersonalSettings::promptCount; ++i) {
        m_prompts[i]->setText(s.prompts[i]);
        // The prompt boxes are disabled when the symbols could not be read, because save() then
        // skips them and any edits would be dropped.
        m_prompts[i]->setEnabled(m_store.promptsLoaded());
    }
    if (!m_store.promptsLoaded())
        m_ctx.prompter().message(this, u"提示符读取失败！\n"_s + m_store.errorString(), u"提示"_s,
                                 Prompter::Icon::Critical);
}

void PersonalSettingsWindow::chooseTemplate(QComboBox *combo)
{
    const QString file = m_ctx.prompter().openFile(this, u"请选择打印格式："_s,
                                                   PrintSettings::templateFolder(m_ctx.siteDir()),
                                                   PrintSettings::templateFileFilter());
    // An empty path means the dialog was cancelled, so the combo keeps its text.
    if (file.isEmpty())
        return;
    const auto name = PrintSettings::templateNameForFile(m_ctx.siteDir(), file);
    // When no template name is returned, the user is asked to pick from the template folder and
    // the combo is left unchanged.
    if (!name) {
        m_ctx.prompter().message(this, u"请选择打印格式文件夹中的文件！"_s, u"提示"_s,
                                 Prompter::Icon::Warning);
        return;
    }
    combo->setEditText(*name);
}

// Values are taken as shown, untrimmed; the store trims texts when it writes them. currentText()
// of an editable combo is its edit text.
PersonalSettings PersonalSettingsWindow::shown() const
{
    PersonalSettings s;
    s.laboratoryTemplate = m_laboratoryTemplate->currentText();
    s.radiologyTemplate = m_radiologyTemplate->currentText();
    s.ultrasoundTemplate = m_ultrasoundTemplate->currentText();
    s.topMargin = m_topMargin->text();
    s.leftMargin = m_leftMargin->text();
    s.labelWidth = m_labelWidth->text();
    s.labelHeight = m_labelHeight->text();
    s.promptNumbers = m_promptNumbers->isChecked();
    s.promptTexts = m_promptTexts->isChecked();
    s.autostart = m_autostart->isChecked();
    s.showDialog = m_showDialog->isChecked();
    s.preview = m_preview->isChecked();
    s.backupHour = m_backupHour->text();
    for (int i = 0; i < PersonalSettings::promptCount; ++i)
        s.prompts[i] = m_prompts[i]->text();
    return s;
}

void PersonalSettingsWindow::save()
{
    // The window stays open on failure so the shown values can be corrected and saved again.
    if (!m_store.save(shown())) {
        m_ctx.prompter().message(this, u"保存失败！\n"_s + m_store.errorString(), u"提示"_s,
                                 Prompter::Icon::Critical);
        return;
    }
    m_ctx.prompter().message(this, u"保存成功！"_s, u"提示"_s);
    close();
}

} // namespace exam
