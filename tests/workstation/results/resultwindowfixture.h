/*
 * Gives the result-window tests named-control lookups, row picks in the visit and request grids, a
 * logged-in operator, and a site database filled with a fixed set of items, operators, visits and
 * requests. child stops the test program through qFatal when a name is missing, so a renamed
 * control fails loudly and never yields a null pointer. logIn writes to the SessionContext
 * singleton, so its values stay in place for later tests in the same process. ResultSite::prepare
 * fills the database only after reports.prepare succeeds, and it stops at the first writer that
 * fails.
 */
#pragma once

#include "resultfixture.h"
#include "support/workstationcontextfixture.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/reports/reportfixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace exam::test {

template<typename T> T *child(QWidget &w, const QString &name)
{
    // findChild searches all descendants by object name; if two controls share a name, only one is
    // returned.
    T *c = w.findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

inline QComboBox *resultBox(QWidget &w, int k)
{
    // k is the number in the control's name, so k = 3 looks up 组合框结果3.
    return child<QComboBox>(w, QStringLiteral("组合框结果%1").arg(k));
}

inline QString promptText(QWidget &w, int k)
{
    return child<QLineEdit>(w, QStringLiteral("编辑框提示%1").arg(k))->text();
}

inline void chooseVisit(QWidget &w, int row)
{
    QTableView *grid = child<QTableView>(w, QStringLiteral("高级表格结果编辑表"));
    // An out-of-range row gives an invalid index, so the row must exist in the model. The visit
    // grid is entered at column 1 and the request grid at column 0.
    grid->setCurrentIndex(grid->model()->index(row, 1));
}

inline void chooseRequest(QWidget &w, int row)
{
    QTableView *grid = child<QTableView>(w, QStringLiteral("高级表格子表"));
    grid->setCurrentIndex(grid->model()->index(row, 0));
}

inline void logIn(const QString &operatorName, const QString &department)
{
    SessionContext &session = SessionContext::instance();
    session.operatorName = operatorName;
    session.department = department;
    // Only operator and department vary between calls; the product fields always get the same
    // fixed text.
    session.productTitle = QStringLiteral("检查管理系统");
    session.productVersion = QStringLiteral("V1.0");
}

// A site with report templates and site texts, and a database with the laboratory items
// 肝功能 (8 sub-items) and 血常规 (2), the prompt symbols, the result words and specimen
// types, the operators of every department and two visits of today:
//   20240620001 张三 (KXRD-000001): 肝功能, 血常规 (检验类), 胸部正位片 (放射类)
//   20240620002 李四 (KXRD-000002): 血常规 (检验类), 肝胆脾胰B超 (B超类), 常规心电图 (心电图类)
struct ResultSite
{
    // Owns the report site folder, and path() is that folder.
    ReportSite reports;
    QString path() const { return reports.dir.path(); }

    bool prepare(ExamDatabase &db)
    {
        using namespace Qt::StringLiterals;
        ResultData data(db);
        // The two visits are registered one hour (-3600 s) and half an hour (-1800 s) before now.
        const QDateTime now = QDateTime::currentDateTime();
        // Items, symbols, words and operators go in before the visits and their requests. The &&
        // chain stops at the first writer that fails, and a request counts as success only when
        // its ID is not zero.
        return reports.prepare(db) &&
               data.item(u"肝功能"_s,
                         {u"总蛋白:60:80:::60-80"_s, u"白蛋白:35:55:::35-55"_s,
                          u"球蛋白:20:30:::20-30"_s, u"白球比值:::::1.5-2.5/1"_s,
                          u"谷丙转氨酶:0:40:::0-40"_s, u"谷草转氨酶:0:40:::0-40"_s,
                          u"总胆红素:3.4:17.1:::3.4-17.1"_s, u"乙肝表面抗原:::阴性:阳性:阴性"_s}) &&
               data.item(u"血常规"_s,
                         {u"白细胞计数:4:10:::4.0-10.0"_s, u"红细胞计数:3.5:5.5:::3.5-5.5"_s}) &&
               data.symbols() &&
               data.words(u"结果方式"_s, u"结果"_s, {u"阴性"_s, u"阳性"_s, u"弱阳性"_s}) &&
               data.words(u"标本类型"_s, u"标本类型"_s, {u"血清"_s, u"全血"_s}) &&
               data.operatorRow(u"刘洋"_s, u"检验室"_s, true) &&
               data.operatorRow(u"赵六"_s, u"检验室"_s, false) &&
               data.operatorRow(u"李明"_s, u"放射科"_s, true) &&
               data.operatorRow(u"王芳"_s, u"B超室"_s, true) &&
               data.operatorRow(u"赵强"_s, u"心电图室"_s, true) &&
               data.operatorRow(u"系统管理员"_s, u"系统管理员"_s, true) &&
               data.visit(u"20240620001"_s, u"KXRD-000001"_s, now.addSecs(-3600), u"张三"_s) &&
               data.visit(u"20240620002"_s, u"KXRD-000002"_s, now.addSecs(-1800), u"李四"_s) &&
               data.request(u"20240620001"_s, u"KXRD-000001"_s, u"检验类"_s, u"肝功能"_s) &&
               data.request(u"20240620001"_s, u"KXRD-000001"_s, u"检验类"_s, u"血常规"_s) &&
               data.request(u"20240620001"_s, u"KXRD-000001"_s, u"放射类"_s, u"胸部正位片"_s) &&
               data.request(u"20240620002"_s, u"KXRD-000002"_s, u"检验类"_s, u"血常规"_s) &&
               data.request(u"20240620002"_s, u"KXRD-000002"_s, u"B超类"_s, u"肝胆脾胰B超"_s) &&
               data.request(u"20240620002"_s, u"KXRD-000002"_s, u"心电图类"_s, u"常规心电图"_s);
    }
};

} // namespace exam::test
