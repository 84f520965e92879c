#pragma once

#include "workstation/core/operatoraccounts.h"

#include <QHash>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;

namespace exam {

class Prompter;

// "用户权限设置": creates, edits and deletes the rows of 权限表. Stored passwords are never
// shown; when editing, an empty password box keeps the stored password.
class OperatorPermissionsWindow : public QWidget
{
    Q_OBJECT

public:
    OperatorPermissionsWindow(ExamDatabase &db, Prompter &prompter, QWidget *parent = nullptr);

    void chooseRow(int gridRow);
    void addNew();
    void save();
    void remove();
    OperatorAccounts::Mode mode() const { return m_mode; }

private:
    void fillGrid();
    void setEditing(bool on);
    void clearChecks();

    OperatorAccounts m_accounts;
    Prompter &m_prompter;
    OperatorAccounts::Mode m_mode = OperatorAccounts::Mode::None;
    int m_row = -1;

    QTableWidget *m_grid = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_password = nullptr;
    QComboBox *m_department = nullptr;
    QHash<QString, QCheckBox *> m_flags; // one per permission column
    QList<QCheckBox *> m_unstored;       // "用户权限", "报表编辑"
};

} // namespace exam
