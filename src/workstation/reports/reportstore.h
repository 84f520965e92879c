#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"
#include "workstation/reports/reportdata.h"
#include "workstation/reports/resultevaluation.h"

#include <QString>

#include <array>
#include <optional>

namespace exam {

// What printing reads from and writes to the shared database.
class ReportStore : public ErrorState
{
public:
    explicit ReportStore(ExamDatabase &db);

    // The first rows of 使用设置 and 咨询信息 (empty texts where a table has no row).
    std::optional<SiteTexts> siteTexts();

    // The sub-item names, reference ranges and units of a catalogue item; empty texts
    // when the item is not in 项目.
    struct CatalogueLines
    {
        std::array<QString, ReportData::lineCount> names;
        std::array<QString, ReportData::lineCount> references;
        std::array<QString, ReportData::lineCount> units;
    };
    std::optional<CatalogueLines> catalogueLines(const QString &item);
    // The seven symbols of the first row of 提示符, which the result evaluation gives;
    // empty texts when the table has no row.
    std::optional<PromptSymbols> promptSymbols();

    // A stored request with its visit, the catalogue's names, references and units of a
    // laboratory item and the site texts: a reprint renders from these. The prompt symbols
    // are left empty: they come from the result evaluation. The body site is the stored
    // 检查位置, or the item name where none was stored. Nothing when the request does not
    // exist or a statement failed (see errorString()).
    std::optional<ReportData> loadRequest(qint64 requestId);

    // Marks every request of the patient in the category as printed; with skipUnreleased,
    // those pending review or returned stay on the worklist.
    SqlResult setPrinted(const QString &patientNumber, const QString &category,
                         bool skipUnreleased = false);

private:
    ExamDatabase &m_db;
};

} // namespace exam
