#pragma once

#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// Checking an operator's name and password against 权限表: PBKDF2 hashes, and the
// scrambled passwords of older databases and restored backups, which are replaced by a
// hash at their first successful login.
class OperatorLogin
{
public:
    struct Match
    {
        bool ok = false;
        QString department;
        QString error; // the table could not be read: no verdict on the password
    };

    // scrambledKey: the operator-password key of the text cipher (the site's by default).
    explicit OperatorLogin(ExamDatabase &db, QString scrambledKey = {});

    // The 操作员 of every row, in table order.
    QStringList operatorNames() const;
    // The first row of the name decides; letter case counts.
    Match check(const QString &name, const QString &password) const;

private:
    ExamDatabase &m_db;
    QString m_key;
};

// The three-attempt rule of the login and re-login windows.
class LoginAttempts
{
public:
    struct Failure
    {
        QString hint;
        bool final = false; // the third failure: the program ends
    };

    // A failed login, counted; the windows show failedText() first.
    Failure fail();
    int failures() const { return m_failures; }

    // The warning for an empty name or password; empty when both are given.
    static QString missingText(const QString &name, const QString &password);

    static QString emptyNameText();     // "请选择用户名！"
    static QString emptyPasswordText(); // "密码不能为空！请输入密码！"
    static QString failedText();        // "登录失败！请输入正确密码！"

private:
    int m_failures = 0;
};

} // namespace exam
