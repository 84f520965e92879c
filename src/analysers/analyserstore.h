#pragma once

#include "common/errorstate.h"
#include "common/examdatabase.h"
#include "link/analysermessage.h"
#include "link/analysersession.h"
#include "link/astmmessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace exam {

// One analyser connected to the system (table 仪器).
struct AnalyserConfig
{
    enum class Connection {
        Serial,     // 串口: a serial line
        TcpListen,  // TCP监听: the analyser connects to this side
        TcpConnect, // TCP连接: this side connects to the analyser
    };

    QString name; // 仪器名称, the key; letters, digits, "-", "_" and Chinese characters only
    LinkSettings::Protocol protocol = LinkSettings::Protocol::Astm;
    Connection connection = Connection::Serial;
    QString port; // serial: "COM1" … or a device path
    int baudRate = 9600;
    int dataBits = 8;
    QString stopBits = QStringLiteral("1");
    QString parity = QStringLiteral("无"); // "无", "奇", "偶"
    QString host; // TCP: the address to listen on (empty: every address) or to connect to
    int tcpPort = 0;
    bool framed = true; // ASTM: LIS1-A frames; false for records without framing
    QString charset = QStringLiteral("GBK");
    bool enabled = true;

    bool operator==(const AnalyserConfig &) const = default;

    LinkSettings linkSettings() const;
    // "serial:COM1 9600 8N1", "listen:0.0.0.0:5000", "connect:10.0.0.5:5000".
    QString address() const;
    // What makes the settings unusable, empty when none.
    QString problem() const;

    static QString protocolName(LinkSettings::Protocol protocol); // "ASTM", "HL7"
    static QString connectionName(Connection connection); // "串口", "TCP监听", "TCP连接"
    static const QList<Connection> &connections();        // every one, in that order
};

// An analyser's test code mapped to a sub-item (1–15) of an item of the catalogue (table
// 仪器项目对照). A code may serve several items (a panel and a single test). factor: the
// analyser's numbers are multiplied by it, when given; unit: the unit they then have.
struct TestMapping
{
    QString analyser;
    QString code;
    QString item;
    int subItem = 0;
    QString factor;
    QString unit;
};

// A result as received and kept until an operator takes or discards it (table 仪器结果).
struct HeldResult
{
    qint64 id = 0;
    QString analyser;
    QString specimen;
    QString code;
    QString value;
    QString flags;
    QString unit;
    QString range;
    QString status;
    QString comment;
    QDateTime measured; // the analyser's time; invalid when it sent none
    QDateTime received;
    qint64 messageId = 0; // the message it came in (仪器消息)
    QString state;        // AnalyserStore::Held, Taken or Discarded
    qint64 requestId = 0; // the request (病人资料子表.ID) it was assigned to or taken into
    QString handledBy;
    QDateTime handledAt;
    QString reason; // why it was discarded
};

// A held result offered for one request: the sub-item of the request's item it fills, its
// value and unit after the mapping's factor.
struct OfferedResult
{
    HeldResult held;
    int subItem = 0;
    QString value;
    QString unit;
};

// A request that a held result may be assigned to.
struct AssignableRequest
{
    qint64 id = 0;
    QString item;     // 检查项目
    QString specimen; // 标本编号
};

// A message of an analyser to store, with the journal position after it.
struct ReceivedMessage
{
    QString analyser;
    AnalyserMessage message;
    QString position;
};

// The analysers, their test-code mappings, the messages they sent and the results held
// from them, in the shared database. The service examlink stores messages and answers host
// queries through it; examsetup and the windows set analysers up and take or discard held
// results. Every call returns false on failure, with the reason in errorString().
class AnalyserStore : public ErrorState
{
public:
    explicit AnalyserStore(ExamDatabase &db);

    // The states of a held result.
    static QString held();      // "待取": waiting for an operator
    static QString taken();     // "已取": taken into a request's results
    static QString discarded(); // "已弃": set aside with a reason

    // Set-up.
    bool analysers(QList<AnalyserConfig> *out);
    // Refused when an analyser of that name exists.
    bool addAnalyser(const AnalyserConfig &analyser);
    // Adds the analyser, or changes the one of that name.
    bool saveAnalyser(const AnalyserConfig &analyser);
    // Removes the analyser and its mappings; its messages and held results stay.
    bool removeAnalyser(const QString &name);
    bool mappings(const QString &analyser, QList<TestMapping> *out);
    // The items of the catalogue that have sub-items, in table order, each with the names
    // of its sub-items 1–15 (empty where a sub-item is unused).
    bool mappableItems(QList<std::pair<QString, QStringList>> *out);
    // Adds the mapping, or changes the one of the same analyser, code and item.
    bool setMapping(const TestMapping &mapping);
    bool removeMapping(const QString &analyser, const QString &code, const QString &item);

    // The service. Messages and their results are stored in one transaction, each
    // analyser's journal position after its last one with them (committedPosition()).
    bool storeMessages(const QList<ReceivedMessage> &messages);
    bool committedPosition(const QString &analyser, QString *position);
    // The tests requested for each specimen asked about, in the analyser's codes: the
    // unsaved requests whose 标本编号 is the specimen, their items mapped back through the
    // analyser's mappings. Specimens without such a request are left out.
    bool answerQueries(const QString &analyser, const QList<HostQuery> &queries,
                       QList<Astm::QueryAnswer> *found);

    // The windows. The results held for a request: those assigned to it, and those whose
    // specimen number is its 标本编号, when their code maps to a sub-item of its item;
    // newest first.
    bool heldFor(qint64 requestId, QList<OfferedResult> *out);
    // Held results that no request would be offered: no request carries their specimen
    // number, or their code maps to none of its items; oldest first, at most limit.
    bool unmatched(QList<HeldResult> *out, int limit = 1000);
    // Results in a state, oldest first, at most limit.
    bool results(const QString &state, QList<HeldResult> *out, int limit = 1000);
    // Marks held results taken into a request, all or none: false when one of them is no
    // longer held (taken or discarded meanwhile). Runs inside the caller's transaction
    // when there is one, so that it commits with the saved results.
    bool take(const QList<qint64> &ids, qint64 requestId, const QString &operatorName);
    // The unsaved requests of a visit (病人单号) whose item the result's code maps to, in
    // the order of registration: those the result may be assigned to.
    bool assignableRequests(const HeldResult &result, const QString &visit,
                            QList<AssignableRequest> *out);
    // Assigns a held result to a request (one with no request of its own).
    bool assign(qint64 id, qint64 requestId, const QString &operatorName);
    // Sets held results aside; the reason is required.
    bool discard(const QList<qint64> &ids, const QString &reason, const QString &operatorName);

    // The number a factor makes of a value, with as many decimals as the value has; the
    // value unchanged when either is not a number.
    static QString applyFactor(const QString &value, const QString &factor);

private:
    using ErrorState::fail;
    bool fail(const QString &what, const DbError &error);
    bool writeAnalyser(const AnalyserConfig &analyser, bool replace);
    bool change(const QList<qint64> &ids, const QString &sql, const QVariantList &values);
    bool readResults(const QString &sql, const QVariantList &values, QList<HeldResult> *out);

    ExamDatabase &m_db;
};

} // namespace exam
