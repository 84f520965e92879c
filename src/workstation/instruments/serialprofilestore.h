#pragma once

#include "common/errorstate.h"

#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;
struct SerialProfile;

// The named profiles of 串口对比表, shared by the workstations, and the item names the
// profile window offers (table 项目).
class SerialProfileStore : public ErrorState
{
public:
    explicit SerialProfileStore(ExamDatabase &db);

    enum class WriteResult { Written, TitleExists, Failed };

    // Every 标题 in table order.
    QStringList titles();
    // Every 项目名称 of 项目 in table order.
    QStringList itemNames();
    // 项目一 … 项目十五 of the item's first row; 15 empty texts when there is none.
    QStringList subItemNames(const QString &item);

    // Takes the row of the title into the profile (SerialProfile::applyTableRow). False
    // when there is no such row or the query failed (errorString() is then set).
    bool applyTitle(const QString &title, SerialProfile &profile);

    // Adds the profile as a new row under its title; a title that exists already is never
    // overwritten.
    WriteResult write(const SerialProfile &profile);

private:
    // The first column of the statement's rows; empty with errorString() on failure.
    QStringList texts(const QString &sql);

    ExamDatabase &m_db;
};

} // namespace exam
