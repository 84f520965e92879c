#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDialog;
class QObject;
class QWidget;

namespace exam {

// The one seam through which every message box, input box, confirmation and file dialog
// passes. A window gets the prompter it uses from whoever makes it (a workstation window
// from its WorkstationContext); only a program's start-up asks for instance(). Tests hand
// their windows a ScriptedPrompter, or one that passes on to the installed one.
class Prompter
{
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompter() = default;

    virtual Answer message(QWidget *parent, const QString &text, const QString &title,
                           Icon icon = Icon::None, Buttons buttons = Buttons::Ok) = 0;
    // Returns nothing when the user cancels.
    virtual std::optional<QString> input(QWidget *parent, const QString &title,
                                         const QString &label, const QString &text = {},
                                         bool password = false) = 0;
    // An empty text when the user cancels.
    virtual QString openFile(QWidget *parent, const QString &title, const QString &dir,
                             const QString &filter = {}) = 0;
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &dir,
                             const QString &filter = {}, const QString &defaultSuffix = {}) = 0;
    virtual QString directory(QWidget *parent, const QString &title, const QString &dir) = 0;

    static Prompter &instance();
    // Installs a prompter (not owned); nullptr restores the dialog prompter.
    static void setInstance(Prompter *prompter);

    // A window that must close while one of these dialogs waits for an answer (a forced
    // close) closes once the dialog has returned to its caller, never under it: the
    // caller's window would be gone when the answer comes back.
    //
    // Whether a dialog is waiting for an answer.
    static bool isShowing();
    // Answers every waiting dialog with Cancel (No, nothing), and so every dialog opened
    // until the actions that wait for an idle moment (whenIdle) have run.
    static void dismissAll();
    // Runs the action now when no dialog waits, else once the last one has returned and
    // its caller has gone back to the event loop. Nothing runs when context is gone.
    static void whenIdle(QObject *context, std::function<void()> action);

protected:
    // Shows the dialog modal and deletes it; Rejected when it went away meanwhile.
    static int runDialog(QDialog *dialog);
};

// Shows real Qt dialogs. Each dialog lives on the heap, guarded, so that the end of its
// parent window cannot free it from under the running dialog.
class DialogPrompter : public Prompter
{
public:
    Answer message(QWidget *parent, const QString &text, const QString &title, Icon icon,
                   Buttons buttons) override;
    std::optional<QString> input(QWidget *parent, const QString &title, const QString &label,
                                 const QString &text, bool password) override;
    QString openFile(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter) override;
    QString saveFile(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter, const QString &defaultSuffix) override;
    QString directory(QWidget *parent, const QString &title, const QString &dir) override;
};

// Records what was shown and answers from a script; for tests. Installs itself for its
// lifetime. Without a scripted answer a message gets the first button (Ok or Yes), an
// input box and a file dialog are cancelled.
class ScriptedPrompter : public Prompter
{
public:
    struct Shown
    {
        QString kind; // "message", "input", "open", "save", "directory"
        QString text;
        QString title;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;

    void answer(Answer a) { m_answers.append(a); }
    void answerInput(const std::optional<QString> &text) { m_inputs.append(text); }
    void answerFile(const QString &path) { m_files.append(path); }

    QList<Shown> shown;
    QStringList texts() const; // the texts of the messages shown, in order
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    void clear() { shown.clear(); }

    Answer message(QWidget *parent, const QString &text, const QString &title, Icon icon,
                   Buttons buttons) override;
    std::optional<QString> input(QWidget *parent, const QString &title, const QString &label,
                                 const QString &text, bool password) override;
    QString openFile(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter) override;
    QString saveFile(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter, const QString &defaultSuffix) override;
    QString directory(QWidget *parent, const QString &title, const QString &dir) override;

private:
    QList<Answer> m_answers;
    QList<std::optional<QString>> m_inputs;
    QStringList m_files;
};

} // namespace exam
