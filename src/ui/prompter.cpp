#include "ui/prompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace exam {

namespace {
Prompter *&installed()
{
    static Prompter *prompter = nullptr;
    return prompter;
}
} // namespace

Prompter &Prompter::instance()
{
    static DialogPrompter dialogs;
    return installed() ? *installed() : dialogs;
}

void Prompter::setInstance(Prompter *prompter)
{
    installed() = prompter;
}

Prompter::Answer DialogPrompter::message(QWidget *parent, const QString &text,
                                         const QString &title, Icon icon, Buttons buttons)
{
    QMessageBox box(parent);
    box.setText(text);
    box.setWindowTitle(title);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Critical: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}

std::optional<QString> DialogPrompter::input(QWidget *parent, const QString &title,
                                             const QString &label, const QString &text,
                                             bool password)
{
    bool ok = false;
    const QString value = QInputDialog::getText(parent, title, label,
                                                password ? QLineEdit::Password : QLineEdit::Normal,
                                                text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString DialogPrompter::openFile(QWidget *parent, const QString &title, const QString &dir,
                                 const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, dir, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString DialogPrompter::saveFile(QWidget *parent, const QString &title, const QString &dir,
                                 const QString &filter, const QString &defaultSuffix)
{
    QFileDialog dialog(parent, title, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString DialogPrompter::directory(QWidget *parent, const QString &title, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, title, dir, QFileDialog::DontUseNativeDialog);
}

ScriptedPrompter::ScriptedPrompter()
{
    Prompter::setInstance(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    if (&Prompter::instance() == this)
        Prompter::setInstance(nullptr);
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const Shown &s : shown) {
        if (s.kind == u"message"_s)
            out << s.text;
    }
    return out;
}

Prompter::Answer ScriptedPrompter::message(QWidget *, const QString &text, const QString &title,
                                           Icon icon, Buttons buttons)
{
    shown.append({u"message"_s, text, title, icon, buttons});
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
}

std::optional<QString> ScriptedPrompter::input(QWidget *, const QString &title,
                                               const QString &label, const QString &, bool)
{
    shown.append({u"input"_s, label, title, Icon::None, Buttons::OkCancel});
    if (!m_inputs.isEmpty())
        return m_inputs.takeFirst();
    return std::nullopt;
}

QString ScriptedPrompter::openFile(QWidget *, const QString &title, const QString &dir,
                                   const QString &)
{
    shown.append({u"open"_s, dir, title, Icon::None, Buttons::OkCancel});
    return m_files.isEmpty() ? QString() : m_files.takeFirst();
}

QString ScriptedPrompter::saveFile(QWidget *, const QString &title, const QString &dir,
                                   const QString &, const QString &)
{
    shown.append({u"save"_s, dir, title, Icon::None, Buttons::OkCancel});
    return m_files.isEmpty() ? QString() : m_files.takeFirst();
}

QString ScriptedPrompter::directory(QWidget *, const QString &title, const QString &dir)
{
    shown.append({u"directory"_s, dir, title, Icon::None, Buttons::OkCancel});
    return m_files.isEmpty() ? QString() : m_files.takeFirst();
}

} // namespace exam
