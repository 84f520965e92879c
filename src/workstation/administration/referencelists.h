#pragma once

#include "common/errorstate.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace exam {

class ExamDatabase;

// 科室医生: the three lists that registration offers beside what it finds in 权限表 — the
// requesting departments (科室), the requesting doctors with their department
// (送检医生科别) and the patient categories (病人类别). An entry that visits hold is never
// deleted: it is renamed (the visits keep the text they were registered with) or hidden
// (停用: it leaves the lists, the visits keep it).
class ReferenceLists : public ErrorState
{
public:
    enum class List { Departments, Doctors, Categories };

    struct Entry
    {
        qint64 id = 0;
        QString name;   // 科室, 送检医生 or 病人类别
        QString detail; // 科室类型 or 科别; empty for a category
        bool hidden = false;
    };

    explicit ReferenceLists(ExamDatabase &db);

    static QString caption(List list);    // "送检科室", "送检医生", "病人类别"
    static QStringList titles(List list); // the grid's columns
    static bool hasDetail(List list) { return list != List::Categories; }

    // Every entry, hidden ones too, in the order they were made.
    bool entries(List list, QList<Entry> *out);
    // A new entry, or the entry `id` changed. A name is needed; the same name twice (for a
    // doctor: in the same department) is refused.
    bool save(List list, Entry *entry);
    bool setHidden(List list, qint64 id, bool hidden);
    // Deletes an entry no visit holds; one in use is refused, saying how many hold it.
    bool remove(List list, qint64 id);
    // How many visits hold the entry's name (0 for none).
    qint64 visitsHolding(List list, const QString &name, bool *ok);

private:
    ExamDatabase &m_db;
};

} // namespace exam
