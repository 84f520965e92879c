/*
 * A top-level window that shows the current findings-template file in a plain-text editor and
 * writes the text back to that file on 保存. FindingsTemplates holds the current file as state
 * shared through static calls. The constructor may switch it to the department's default, 打开范本
 * replaces it with a chosen file, and save writes to whatever it is at that moment. Only the
 * administrator sees the open button.
 */
#include "workstation/results/templateeditorwindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/permissionset.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/results/findingstemplates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

TemplateEditorWindow::TemplateEditorWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
{
    // Qt::Window makes this a separate window even when a parent is given.
    setWindowFlag(Qt::Window);
    setObjectName(u"范本编辑"_s);
    setWindowTitle(m_ctx.session().productTitle + u"    范本编辑"_s);

    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框范本"_s);
    layout->addWidget(headingLabel(u"范本编辑"_s, this));
    m_text = new QPlainTextEdit(u"内容"_s, this);
    m_text->setObjectName(u"编辑框1"_s);
    layout->addWidget(m_text, 1);
    m_openButton = new QPushButton(u"打开范本"_s, this);
    m_openButton->setObjectName(u"按钮打开范本"_s);
    auto *saveButton = new QPushButton(u"保存"_s, this);
    saveButton->setObjectName(u"按保存范本"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_openButton);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    resize(720, 560);

    // Non-administrators cannot pick a file, so the current file is moved to their department's
    // default before it is read below.
    if (!PermissionSet::isAdministrator(m_ctx.session().operatorName)) {
        m_openButton->hide();
        const QString own = FindingsTemplates::defaultFile(
            m_ctx.siteDir(), departmentOf(m_ctx.session().department));
        // When the department has no default, the current file is left as it was, and the editor
        // shows that file instead.
        if (!own.isEmpty())
            FindingsTemplates::setCurrentFile(own);
    }
    // The initial 内容 text is replaced here, even for an administrator whose current file was set
    // earlier.
    m_text->setPlainText(FindingsTemplates::read(FindingsTemplates::currentFile()));

    connect(m_openButton, &QPushButton::clicked, this, &TemplateEditorWindow::openTemplate);
    connect(saveButton, &QPushButton::clicked, this, &TemplateEditorWindow::save);
}

void TemplateEditorWindow::openTemplate()
{
    const QString path = m_ctx.prompter().openFile(
        this, u"请选择文件："_s, m_ctx.sitePath(u"范本"_s), FindingsTemplates::fileFilter());
    // A cancelled dialog leaves both the current file and the editor text untouched.
    if (path.isEmpty())
        return;
    // Set before reading, so that a later save writes to the file just opened rather than to the
    // previous one.
    FindingsTemplates::setCurrentFile(path);
    m_text->setPlainText(FindingsTemplates::read(path));
}

void TemplateEditorWindow::save()
{
    const QString path = FindingsTemplates::currentFile();
    // With no current file, save does nothing and shows no message.
    if (path.isEmpty())
        return;
    QString error;
    // A message appears only on failure; a successful save is silent.
    if (!FindingsTemplates::write(path, m_text->toPlainText(), &error))
        m_ctx.prompter().message(this, error, u"提示"_s, Prompter::Icon::Warning);
}

} // namespace exam
