/*
 * Every dialog passes through a replaceable Prompter. DialogPrompter shows real modal Qt dialogs
 * through runDialog, which records each open dialog in a shared DialogState. isShowing, dismissAll
 * and whenIdle read that state to hold work back until no dialog is open. Deferred actions wait in
 * state().waiting and run from a zero-delay timer after the last dialog has returned.
 * ScriptedPrompter installs itself, records each request in shown and answers from its queues.
 */
#include "ui/prompter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace exam {

namespace {
// The installed prompter, not owned. Null means instance() falls back to the built-in
// DialogPrompter.
Prompter *&installed()
{
    static Prompter *prompter = nullptr;
    return prompter;
}

// An action deferred by whenIdle. It runs only if context still exists at that moment.
struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> action;
};

// The dialogs waiting for an answer and the actions waiting for them to return.
struct DialogState
{
    // Guarded pointers, so a dialog deleted elsewhere turns null here and is pruned later.
    QList<QPointer<QDialog>> open;
    QList<Waiting> waiting;
    // Set by dismissAll and cleared only once no deferred action is left. While it is set,
    // runDialog rejects each new dialog.
    bool dismissing = false;
    // Keeps at most one zero-delay timer pending.
    bool scheduled = false;
};

DialogState &state()
{
    static DialogState s;
    return s;
}

void runWaiting();

void scheduleWaiting()
{
    DialogState &s = state();
    if (s.waiting.isEmpty() || s.scheduled)
        return;
    s.scheduled = true;
    // After the caller of the last dialog has gone back to the event loop.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        state().scheduled = false;
        runWaiting();
    });
}

void runWaiting()
{
    DialogState &s = state();
    // An action may have opened a dialog meanwhile; runDialog schedules again when that one
    // closes.
    if (Prompter::isShowing())
        return; // the dialog's return schedules them again
    // The queue is taken out first, so actions that call whenIdle append to a fresh list, not to
    // the one being iterated.
    const QList<Waiting> actions = std::exchange(s.waiting, {});
    for (const Waiting &w : actions) {
        if (w.context)
            w.action();
    }
    // If the actions queued more work, dismissing stays set and another round is scheduled.
    if (s.waiting.isEmpty())
        s.dismissing = false;
    else
        scheduleWaiting();
}

} // namespace

bool Prompter::isShowing()
{
    QList<QPointer<QDialog>> &open = state().open;
    open.removeAll(QPointer<QDialog>());
    return !open.isEmpty();
}

void Prompter::dismissAll()
{
    // Until the actions waiting for the dialogs have run; nothing waits when none is open.
    if (!isShowing())
        return;
    state().dismissing = true;
    // A copy is iterated because the open list can change while dialogs are being rejected.
    const QList<QPointer<QDialog>> open = state().open;
    for (const QPointer<QDialog> &dialog : open) {
        if (dialog)
            dialog->reject();
    }
}

void Prompter::whenIdle(QObject *context, std::function<void()> action)
{
    // With no dialog open the action runs at once, and is skipped when context is null.
    if (!isShowing()) {
        if (context)
            action();
        return;
    }
    state().waiting.append({context, std::move(action)});
}

int Prompter::runDialog(QDialog *dialog)
{
    // The dialog may be deleted during exec(), for instance with its parent window; the guard then
    // turns null.
    QPointer<QDialog> guard(dialog);
    DialogState &s = state();
    s.open.append(guard);
    // While dismissing, the reject is queued so that it lands once exec()'s own event loop runs.
    if (s.dismissing)
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    const int result = dialog->exec();
    s.open.removeAll(guard);
    s.open.removeAll(QPointer<QDialog>());
    const bool survived = !guard.isNull();
    // Deletes the dialog only if it still exists, since deleting a null pointer does nothing.
    delete guard.data();
    // With nested dialogs only the outermost closing leaves none open, and only that one schedules
    // the waiting actions.
    if (!isShowing())
        scheduleWaiting();
    return survived ? result : int(QDialog::Rejected);
}

Prompter &Prompter::instance()
{
    // The built-in DialogPrompter, used whenever none is installed.
    static DialogPrompter dialogs;
    return installed() ? *installed() : dialogs;
}

void Prompter::setInstance(Prompter *prompter)
{
    installed() = prompter;
}

Prompter::Answer DialogPrompter::message(QWidget *parent, const QString &text, const QString &title,
                                         Icon icon, Buttons buttons)
{
    auto *box = new QMessageBox(parent);
    box->setText(text);
    box->setWindowTitle(title);
    switch (icon) {
    case Icon::None:
        box->setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box->setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Cancel, closing the box, dismissAll and a deleted dialog all end up as Answer::Cancel.
    switch (runDialog(box)) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> DialogPrompter::input(QWidget *parent, const QString &title,
                                             const QString &label, const QString &text,
                                             bool password)
{
    auto *dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    // The value is read before runDialog() deletes the dialog.
    QString value;
    // textValueSelected is emitted on acceptance while the dialog still exists. The connection
    // dies with the dialog, so the captured reference is never used after return.
    QObject::connect(dialog, &QInputDialog::textValueSelected, dialog,
                     [&value](const QString &selected) { value = selected; });
    // Cancel, dismissAll or the dialog's deletion all give nothing.
    if (runDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return value;
}

QString DialogPrompter::openFile(QWidget *parent, const QString &title, const QString &dir,
                                 const QString &filter)
{
    auto *dialog = new QFileDialog(parent, title, dir, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QStringList chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [&chosen](const QStringList &files) { chosen = files; });
    // Cancelling and an empty selection both give an empty string.
    if (runDialog(dialog) != QDialog::Accepted || chosen.isEmpty())
        return {};
    return chosen.constFirst();
}

QString DialogPrompter::saveFile(QWidget *parent, const QString &title, const QString &dir,
                                 const QString &filter, const QString &defaultSuffix)
{
    auto *dialog = new QFileDialog(parent, title, dir, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(defaultSuffix);
    QStringList chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [&chosen](const QStringList &files) { chosen = files; });
    if (runDialog(dialog) != QDialog::Accepted || chosen.isEmpty())
        return {};
    return chosen.constFirst();
}

QString DialogPrompter::directory(QWidget *parent, const QString &title, const QString &dir)
{
    auto *dialog = new QFileDialog(parent, title, dir);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    QStringList chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [&chosen](const QStringList &files) { chosen = files; });
    if (runDialog(dialog) != QDialog::Accepted || chosen.isEmpty())
        return {};
    return chosen.constFirst();
}

ScriptedPrompter::ScriptedPrompter()
{
    // Replaces any prompter installed before it.
    Prompter::setInstance(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    // Uninstalls only if still installed, so a prompter installed later is not removed.
    if (&Prompter::instance() == this)
        Prompter::setInstance(nullptr);
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const Shown &s : shown) {
        // Only message boxes count; input and file requests are left out.
        if (s.kind == u"message"_s)
            out << s.text;
    }
    return out;
}

Prompter::Answer ScriptedPrompter::message(QWidget *, const QString &text, const QString &title,
                                           Icon icon, Buttons buttons)
{
    shown.append({u"message"_s, text, title, icon, buttons});
    // Scripted answers are used in order. Without one, YesNo and YesNoCancel give Yes, and Ok and
    // OkCancel give Ok.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
}

std::optional<QString> ScriptedPrompter::input(QWidget *, const QString &title,
                                               const QString &label, const QString &, bool)
{
    // The label is recorded as the text; the initial text and the password flag are ignored.
    shown.append({u"input"_s, label, title, Icon::None, Buttons::OkCancel});
    if (!m_inputs.isEmpty())
        return m_inputs.takeFirst();
    return std::nullopt;
}

QString ScriptedPrompter::openFile(QWidget *, const QString &title, const QString &dir,
                                   const QString &)
{
    shown.append({u"open"_s, dir, title, Icon::None, Buttons::OkCancel});
    // openFile, saveFile and directory draw from the one m_files queue in call order. An empty
    // queue gives an empty string, which means cancelled.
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
