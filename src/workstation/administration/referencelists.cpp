/*
 * Reads and edits three reference lists, departments, doctors and categories, which share one
 * shape: an ID, a name, an optional detail column and a 停用 flag. shapeOf maps each List to its
 * table and columns, and every query is built from that mapping, so one set of methods serves all
 * three. entries, save, setHidden and remove report failure through ErrorState and clear it on
 * success; visitsHolding returns its state through ok.
 */
#include "workstation/administration/referencelists.h"

#include "common/examdatabase.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The table and columns of one list; an empty detail means the list has none.
struct Shape
{
    QString table;
    QString name;
    QString detail;
    QString visitColumn; // the column of 病人资料主表 that holds the name
};

Shape shapeOf(ReferenceLists::List list)
{
    switch (list) {
    case ReferenceLists::List::Departments:
        return {u"科室"_s, u"科室"_s, u"科室类型"_s, u"送检科室"_s};
    case ReferenceLists::List::Doctors:
        return {u"送检医生科别"_s, u"送检医生"_s, u"科别"_s, u"送检医生"_s};
    case ReferenceLists::List::Categories:
        return {u"病人类别"_s, u"病人类别"_s, QString(), u"病人类别"_s};
    }
    // Every List value returns above.
    Q_UNREACHABLE();
}

} // namespace

ReferenceLists::ReferenceLists(ExamDatabase &db)
    : m_db(db)
{
}

QString ReferenceLists::caption(List list)
{
    switch (list) {
    case List::Departments:
        return u"送检科室"_s;
    case List::Doctors:
        return u"送检医生"_s;
    case List::Categories:
        return u"病人类别"_s;
    }
    return {};
}

QStringList ReferenceLists::titles(List list)
{
    switch (list) {
    case List::Departments:
        return {u"科室"_s, u"科室类型"_s, u"停用"_s};
    case List::Doctors:
        return {u"送检医生"_s, u"科别"_s, u"停用"_s};
    case List::Categories:
        return {u"病人类别"_s, u"停用"_s};
    }
    return {};
}

bool ReferenceLists::entries(List list, QList<Entry> *out)
{
    const Shape s = shapeOf(list);
    bool ok = false;
    const QList<QSqlRecord> rows =
        m_db.records(u"SELECT ID, %1, %2, 停用 FROM %3 ORDER BY ID"_s.arg(
                         s.name, s.detail.isEmpty() ? u"''"_s : s.detail, s.table),
                     {}, &ok);
    if (!ok)
        return fail(m_db.lastError());
    // out is cleared only after a successful read, so a failure leaves it as it was.
    out->clear();
    for (const QSqlRecord &r : rows)
        out->append({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(),
                     toYesNo(r.value(3))});
    clearError();
    return true;
}

bool ReferenceLists::save(List list, Entry *entry)
{
    const Shape s = shapeOf(list);
    entry->name = entry->name.trimmed();
    // A list without a detail always saves an empty one.
    entry->detail = hasDetail(list) ? entry->detail.trimmed() : QString();
    if (entry->name.isEmpty())
        return fail(u"请输入%1。"_s.arg(titles(list).first()));
    // A doctor needs a department, because duplicate names are judged within a department.
    if (list == List::Doctors && entry->detail.isEmpty())
        return fail(u"请输入送检医生的科别。"_s);
    // The same name (a doctor: in the same department) once only.
    QString same = u"SELECT count(*) FROM %1 WHERE %2 = ? AND ID <> ?"_s.arg(s.table, s.name);
    // Excluding the entry's own ID keeps a resave of an unchanged entry from counting as its own
    // duplicate.
    QVariantList values{entry->name, entry->id};
    if (list == List::Doctors) {
        same += u" AND 科别 = ?"_s;
        values << entry->detail;
    }
    bool ok = false;
    const qint64 found = m_db.scalar(same, values, &ok).toLongLong();
    if (!ok)
        return fail(m_db.lastError());
    if (found > 0)
        return fail(list == List::Doctors
                        ? u"%1科已有送检医生“%2”。"_s.arg(entry->detail, entry->name)
                        : u"已有%1“%2”。"_s.arg(caption(list), entry->name));
    SqlResult r;
    // An id of 0 or less means a new row.
    if (entry->id <= 0) {
        r = s.detail.isEmpty()
                ? m_db.exec(u"INSERT INTO %1(%2, 停用) VALUES(?, ?)"_s.arg(s.table, s.name),
                            {entry->name, entry->hidden})
                : m_db.exec(u"INSERT INTO %1(%2, %3, 停用) VALUES(?, ?, ?)"_s.arg(s.table, s.name,
                                                                                  s.detail),
                            {entry->name, entry->detail, entry->hidden});
        if (r.ok) {
            // The new ID is read back as the largest ID holding that name.
            entry->id = m_db.scalar(u"SELECT max(ID) FROM %1 WHERE %2 = ?"_s.arg(s.table, s.name),
                                    {entry->name})
                            .toLongLong();
        }
    } else {
        r = s.detail.isEmpty()
                ? m_db.exec(u"UPDATE %1 SET %2 = ?, 停用 = ? WHERE ID = ?"_s.arg(s.table, s.name),
                            {entry->name, entry->hidden, entry->id})
                : m_db.exec(u"UPDATE %1 SET %2 = ?, %3 = ?, 停用 = ? WHERE ID = ?"_s.arg(
                                s.table, s.name, s.detail),
                            {entry->name, entry->detail, entry->hidden, entry->id});
    }
    if (!r.ok)
        return fail(r.error);
    clearError();
    return true;
}

bool ReferenceLists::setHidden(List list, qint64 id, bool hidden)
{
    const SqlResult r =
        m_db.exec(u"UPDATE %1 SET 停用 = ? WHERE ID = ?"_s.arg(shapeOf(list).table), {hidden, id});
    if (!r.ok)
        return fail(r.error);
    clearError();
    return true;
}

qint64 ReferenceLists::visitsHolding(List list, const QString &name, bool *ok)
{
    // Visits hold entries by name, not by ID, in the column given by visitColumn.
    return m_db
        .scalar(u"SELECT count(*) FROM 病人资料主表 WHERE %1 = ?"_s.arg(shapeOf(list).visitColumn),
                {name}, ok)
        .toLongLong();
}

bool ReferenceLists::remove(List list, qint64 id)
{
    const Shape s = shapeOf(list);
    bool ok = false;
    // The name is read first because visits refer to it rather than to the ID.
    const QString name =
        m_db.scalar(u"SELECT %1 FROM %2 WHERE ID = ?"_s.arg(s.name, s.table), {id}, &ok).toString();
    if (!ok)
        return fail(m_db.lastError());
    const qint64 holding = visitsHolding(list, name, &ok);
    if (!ok)
        return fail(m_db.lastError());
    // Removal is refused while any visit holds the name; renaming or hiding is offered instead.
    if (holding > 0)
        return fail(
            u"“%1”已有 %2 个病人使用，不能删除；可以改名，或选“停用”让它不再出现在登记的列表中。"_s
                .arg(name)
                .arg(holding));
    const SqlResult r = m_db.exec(u"DELETE FROM %1 WHERE ID = ?"_s.arg(s.table), {id});
    if (!r.ok)
        return fail(r.error);
    clearError();
    return true;
}

} // namespace exam
