#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"
#include "workstation/reports/reportdata.h"
#include "workstation/reports/resultevaluation.h"

#include <QList>
#include <QString>

#include <optional>

namespace exam {

// One request of a visit as the query window's request grid lists it.
struct QueryRequest
{
    qint64 id = 0;
    QString category;    // 检查大项
    QString item;        // 检查项目
    bool saved = false;  // 保存标志
    QString reviewState; // 审核状态 (ReviewStates)
};

// What the result query window reads: a visit's requests, a stored request with the
// prompt symbols of its laboratory results computed afresh, whether pictures were kept.
// It writes nothing.
class ResultQueryStore : public ErrorState
{
public:
    explicit ResultQueryStore(ExamDatabase &db);

    // The visit's requests in table order, of the category when one is given, printed or
    // not.
    std::optional<QList<QueryRequest>> requests(const QString &patientNumber,
                                                const QString &category = {});
    // A stored request with its visit (ReportStore::loadRequest). For a laboratory request
    // the prompt symbols are evaluated from the results, the catalogue's ranges as they are
    // now and the 提示符 row. Nothing when the request is gone or a read failed.
    std::optional<ReportData> request(qint64 id);
    // Whether 病人图片 holds a picture of the request.
    std::optional<bool> hasPictures(const QString &patientNumber, const QString &item);

    // The range fields of the item's 15 sub-items; an empty list when 项目 has no such item.
    std::optional<QList<SubItemRange>> ranges(const QString &item);

private:
    ExamDatabase &m_db;
};

} // namespace exam
