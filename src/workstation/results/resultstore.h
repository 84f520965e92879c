#pragma once

#include "common/errorstate.h"
#include "schema/schema.h"
#include "workstation/reports/resultevaluation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

class ExamDatabase;

// The catalogue row of a laboratory item as the result panel shows and evaluates it.
struct LabItemRow
{
    bool found = false;         // 项目 has a row of the item
    QStringList names;          // 项目一 … 项目十五
    QStringList references;     // 参考范围一 … 参考范围十五
    QList<SubItemRange> ranges; // 下限, 上限, 正常范围值, 异常范围值 of each sub-item
};

// What the result entry window saves into the chosen request. The department decides
// which fields are written; the others are ignored.
struct ResultSave
{
    qint64 requestId = 0;
    Department department = Department::Other; // the operator's
    QString operatorName;                      // 检查者 and 审核者

    // 放射科 and B超室: 检查位置, 影像所示, 意见; 建议 for 放射科 only.
    QString position;
    QString findings;
    QString opinion;
    QString advice;

    // 检验室: 标本类型 and 结果1 … 结果15 (missing ones are stored empty).
    QString specimen;
    QStringList results;
    // The analysers' held results (仪器结果) the rows were filled with: marked taken into
    // the request with the save, or the save fails when one was taken or discarded meanwhile.
    QList<qint64> analyserResults;
    // Why a saved result is saved again (typed at 修改): kept in 修改记录 with what it
    // replaces.
    QString reason;

    // Whether the fields hold the same entries (the request, the department and the
    // operator aside): what the window shows against what it showed when the request was
    // chosen or saved. A missing result counts as empty.
    bool sameEntries(const ResultSave &other) const;
};

// What the result entry window reads besides the worklist, and the save of a request.
class ResultStore : public ErrorState
{
public:
    explicit ResultStore(ExamDatabase &db);

    // The first row of 项目 whose 项目名称 equals the item; found = false and every field
    // empty when there is none. Nothing when the query failed.
    std::optional<LabItemRow> labItem(const QString &item);
    // The seven symbols of the first row of 提示符 (ReportStore::promptSymbols).
    std::optional<PromptSymbols> promptSymbols();
    // Every 结果 of 结果方式 and every 标本类型 of 标本类型, in table order.
    std::optional<QStringList> resultWords();
    std::optional<QStringList> specimenTypes();

    // The message for the first required field left empty, in the order they are checked:
    // 放射科 needs 检查位置 and 影像所示, B超室 its 部位 and 所示. Empty when nothing is
    // missing (and for the other departments, which have no required field).
    static QString missingFieldMessage(const ResultSave &save);
    // Whether a save of the department writes anything (放射科, B超室, 检验室).
    static bool writesFields(Department department);

    // Writes 检查日期 (the database server's time), 检查者, 审核者, 保存标志 and the
    // department's fields into the request, in one statement inside one transaction. False
    // with errorString() when the write failed or the request no longer exists; nothing is
    // written for a department without fields (true).
    //
    // A save over an earlier save first keeps what it replaces in 修改记录 (with
    // save.reason), and counts 修改次数 up when the replaced result had been released.
    // While the site asks for reviews (使用设置.是否审核) the result is pending review
    // (审核状态 "待审核", no 审核者) unless the operator's 是否自动审核 releases it at once
    // (审核者 = 检查者, 审核方式 "自动"); without reviews 审核者 is the operator.
    bool save(const ResultSave &save);

private:
    std::optional<QStringList> words(const QString &sql);

    ExamDatabase &m_db;
};

} // namespace exam
