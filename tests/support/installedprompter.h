#pragma once

#include "ui/prompter.h"

namespace exam::test {

// The prompter a test hands to the windows it makes: every dialog goes to the prompter
// installed at the moment it is shown (the test's ScriptedPrompter), so that a window can
// be made before the script that answers it.
class InstalledPrompter : public Prompter
{
public:
    Answer message(QWidget *parent, const QString &text, const QString &title, Icon icon,
                   Buttons buttons) override
    {
        return instance().message(parent, text, title, icon, buttons);
    }
    std::optional<QString> input(QWidget *parent, const QString &title, const QString &label,
                                 const QString &text, bool password) override
    {
        return instance().input(parent, title, label, text, password);
    }
    QString openFile(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter) override
    {
        return instance().openFile(parent, title, dir, filter);
    }
    QString saveFile(QWidget *parent, const QString &title, const QString &dir,
                     const QString &filter, const QString &defaultSuffix) override
    {
        return instance().saveFile(parent, title, dir, filter, defaultSuffix);
    }
    QString directory(QWidget *parent, const QString &title, const QString &dir) override
    {
        return instance().directory(parent, title, dir);
    }
};

inline Prompter &installedPrompter()
{
    static InstalledPrompter prompter;
    return prompter;
}

} // namespace exam::test
