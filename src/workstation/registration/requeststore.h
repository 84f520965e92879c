#pragma once

#include "common/errorstate.h"
#include "workstation/registration/registrationstore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace exam {

class ExamDatabase;

// One row of 病人资料子表 as the request window lists it.
struct RequestLine
{
    qint64 id = 0;
    QString item;        // 检查项目
    QString price;       // 单价
    QString category;    // 检查大项
    bool saved = false;  // 保存标志
    QString specimen;    // 标本编号: laboratory requests only
    QDateTime requested; // 送检日期
};

// What the examination request window reads and writes.
class RequestStore : public ErrorState
{
public:
    struct Ticked
    {
        QStringList laboratory;              // in list order
        QHash<QString, QStringList> imaging; // category → ticked names in list order
    };
    struct Generated
    {
        QList<RequestLine> lines; // the stored rows, in the order generated
        double total = 0;         // the prices of every ticked item, not cut
    };

    explicit RequestStore(ExamDatabase &db);

    static QString laboratoryCategory();    // "检验类"
    static QStringList imagingCategories(); // "放射类", "B超类", "心电图类"

    QStringList laboratoryItems();
    QStringList imagingItems(const QString &category);
    std::optional<QList<RequestLine>> requestsOf(const QString &runningNumber);

    // Writes one row per ticked laboratory item, with a specimen number of its own (see
    // SpecimenNumbers), and one row per imaging category that names its ticked items
    // joined by "、", priced at their whole-number running sum. All rows or none are stored.
    std::optional<Generated> generate(const Visit &visit, const Ticked &ticked,
                                      const QDateTime &now);

    // Whether a result has been saved for the request; nothing when it cannot be read.
    std::optional<bool> isSaved(qint64 id);
    bool remove(qint64 id);

    // The laboratory requests of the visit for their tube labels, in table order; those
    // made before specimen numbers were given get theirs first (dated today).
    std::optional<QList<RequestLine>> labelledRequests(const QString &runningNumber,
                                                       const QDate &today);

private:
    // The first column of every row.
    QStringList names(const QString &sql, const QVariantList &values = {});
    std::optional<qint64> insertRequest(const Visit &visit, const QString &category,
                                        const QString &item, const QString &price,
                                        const QDateTime &now, const QString &specimen = {});
    // 项目名称 and 单价 of the first matching row, or empty texts.
    std::pair<QString, QString> lookup(const QString &sql, const QVariantList &values, bool *ok);

    ExamDatabase &m_db;
};

} // namespace exam
