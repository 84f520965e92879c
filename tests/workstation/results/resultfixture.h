/*
 * Writes test rows straight into the shared tables of an ExamDatabase: visits, their requests,
 * laboratory items with sub-items, prompt symbols, word lists and operator rows. ResultData keeps
 * a reference to the database, so the database must outlive it, and createTables must run first so
 * the inserts find their tables. Each writer logs a database error through check and returns false
 * instead of failing the test itself, so callers can chain writers with && and stop at the first
 * failure. request returns the new row's ID instead, and stored reads that row back.
 */
#pragma once

#include "common/examdatabase.h"
#include "schema/schema.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

namespace exam::test {

// Visits and requests for the result entry tests, written as registration and the request
// window would write them.
class ResultData
{
public:
    explicit ResultData(ExamDatabase &db)
        : m_db(db)
    {
    }

    bool createTables()
    {
        QString error;
        // Only the shared tables are built; a failed create puts Schema's message in the log and
        // returns false so the caller's QVERIFY fails.
        if (!Schema::create(m_db, Schema::sharedTables(), &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }

    // A visit "病人单号/流水号" registered at the time.
    bool visit(const QString &number, const QString &serial, const QDateTime &registered,
               const QString &name = QStringLiteral("张三"))
    {
        using namespace Qt::StringLiterals;
        // The thirteen placeholders bind in column order; apart from number, serial, name and
        // registered, every visit gets the same fixed values.
        return check(m_db.exec(
            u"INSERT INTO 病人资料主表 (病人单号, 流水号, 姓名, 性别, 年龄, 病人类别, 初复诊, "
            "入院诊断, 临床症状, 送检科室, 送检医生, 床号, 登记日期) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            {number, serial, name, u"男"_s, u"45"_s, u"门诊"_s, u"初诊"_s, u"发热"_s, u"咳嗽"_s,
             u"综合科"_s, u"陈静"_s, u"12"_s, registered}));
    }

    // A request of the visit; its ID.
    qint64 request(const QString &number, const QString &serial, const QString &category,
                   const QString &item, bool printed = false, bool saved = false)
    {
        using namespace Qt::StringLiterals;
        bool ok = false;
        // The dialect builds an insert that yields the ID column, so scalar returns the new key;
        // the price is fixed at 30.5 and the request date is the current time.
        const QVariant id = m_db.scalar(
            m_db.dialect().insert(u"病人资料子表"_s,
                                  {u"病人单号"_s, u"流水号"_s, u"检查大项"_s, u"检查项目"_s,
                                   u"单价"_s, u"送检日期"_s, u"打印标志"_s, u"保存标志"_s},
                                  u"ID"_s),
            {number, serial, category, item, u"30.5"_s, QDateTime::currentDateTime(), printed,
             saved},
            &ok);
        // A failed insert is only logged here; the caller sees the failure only through the
        // returned ID.
        if (!ok)
            qWarning("%s", qPrintable(m_db.lastError().message));
        return id.toLongLong();
    }

    // A laboratory item with the sub-items "name:lower:upper:normal:abnormal:reference".
    bool item(const QString &name, const QStringList &subItems)
    {
        using namespace Qt::StringLiterals;
        // Sub-item k uses the k-th Chinese numeral as its column suffix, so subItems must not be
        // longer than Schema::chineseNumerals().
        QStringList columns{u"项目名称"_s};
        QVariantList values{name};
        const QStringList numerals = Schema::chineseNumerals();
        for (int k = 0; k < subItems.size(); ++k) {
            // Fields split on ':' into name, lower, upper, normal, abnormal and reference. Missing
            // fields become empty through value(), and every sub-item gets the unit g/L. For
            // example, "白球比值:::::1.5-2.5/1" gives four empty limits and the reference 1.5-2.5/1.
            const QStringList f = subItems.at(k).split(u':');
            const QString n = numerals.at(k);
            columns << u"项目"_s + n << u"下限"_s + n << u"上限"_s + n << u"正常范围值"_s + n
                    << u"异常范围值"_s + n << u"参考范围"_s + n << u"单位"_s + n;
            values << f.value(0) << f.value(1) << f.value(2) << f.value(3) << f.value(4)
                   << f.value(5) << u"g/L"_s;
        }
        return check(m_db.exec(m_db.dialect().insert(u"项目"_s, columns), values));
    }

    bool symbols()
    {
        using namespace Qt::StringLiterals;
        return check(m_db.exec(
            u"INSERT INTO 提示符 (数字类提示符1, 数字类提示符2, 数字类提示符3, 文字类提示符1, "
            "文字类提示符2, 符号类提示符1, 符号类提示符2) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
            {u"↓"_s, u"↑"_s, u"N"_s, u"正常"_s, u"*"_s, u"-"_s, u"+"_s}));
    }

    bool words(const QString &table, const QString &column, const QStringList &words)
    {
        using namespace Qt::StringLiterals;
        for (const QString &w : words) {
            // Table and column are pasted into the SQL text, not bound, so they must be plain
            // identifiers. The loop stops at the first failed insert and leaves the earlier rows
            // written.
            if (!check(m_db.exec(u"INSERT INTO %1 (%2) VALUES (?)"_s.arg(table, column), {w})))
                return false;
        }
        return true;
    }

    bool operatorRow(const QString &name, const QString &department, bool canModify)
    {
        using namespace Qt::StringLiterals;
        // 报告打印 is always 1; only 修改报告 follows canModify.
        return check(m_db.exec(
            u"INSERT INTO 权限表 (操作员, 所属科室, 修改报告, 报告打印) VALUES (?, ?, ?, 1)"_s,
            {name, department, canModify}));
    }

    // The stored request.
    QSqlRecord stored(qint64 id)
    {
        using namespace Qt::StringLiterals;
        const QList<QSqlRecord> rows =
            m_db.records(u"SELECT * FROM 病人资料子表 WHERE ID = ?"_s, {id});
        // An unknown ID gives no rows, and value(0) then yields an empty QSqlRecord.
        return rows.value(0);
    }

private:
    // SqlResult converts to bool for success; on failure its error message goes to the log.
    static bool check(const SqlResult &r)
    {
        if (!r)
            qWarning("%s", qPrintable(r.error.message));
        return bool(r);
    }

    ExamDatabase &m_db;
};

} // namespace exam::test
