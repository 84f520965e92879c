/*
 * Declares the personal password window. It holds references to the database and prompter it is
 * given, so both must outlive it; change() can also be run directly.
 */
#pragma once

#include <QWidget>

class QLineEdit;

namespace exam {

class ExamDatabase;
class Prompter;

// "修改个人密码": the logged-in operator changes his own password.
class PasswordChangeWindow : public QWidget
{
    Q_OBJECT

public:
    PasswordChangeWindow(ExamDatabase &db, Prompter &prompter, QWidget *parent = nullptr);

    void change();

private:
    void oldPasswordEntered();

    ExamDatabase &m_db;
    Prompter &m_prompter;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_old = nullptr;
    QLineEdit *m_new1 = nullptr;
    QLineEdit *m_new2 = nullptr;
};

} // namespace exam
