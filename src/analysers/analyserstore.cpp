/*
 * Keeps analyser link settings, the mappings from analyser codes to item sub-items, and the
 * messages and results received from analysers in the 仪器, 仪器项目对照, 仪器消息 and 仪器结果 tables.
 * storeMessages writes each message and its results as held, together with each analyser's journal
 * position, in one transaction; committedPosition reads that position back. Held results are then
 * offered for a request, listed when nothing matches them, and taken, assigned or discarded
 * through change, which only alters rows still held. Methods report failure by recording a message
 * through fail and returning false.
 */
#include "analysers/analyserstore.h"

#include "common/recordset.h"
#include "schema/schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// This order must match the values bound in writeAnalyser, which splits this string on ", " to get
// its column list, so the two change together.
const QString AnalyserColumns =
    u"仪器名称, 协议, 连接方式, 串口, 波特率, 数据位, 停止位, 校验, 主机, 网络端口, 分帧, 字符集, 启用"_s;

// The columns carry the alias r so that queries joining other tables can use them. heldResult
// reads them by name.
const QString ResultColumns =
    u"r.ID, r.仪器名称, r.标本编号, r.仪器代码, r.结果, r.标志, r.单位, r.参考范围, r.结果状态, "
    "r.备注, r.测定时间, r.接收时间, r.消息ID, r.状态, r.请求ID, r.处理人, r.处理时间, r.处理原因"_s;

// Treats a column as set when it reads as a non-zero number or as true, whichever form the engine
// returns.
bool yes(const QVariant &value)
{
    return value.toInt() != 0 || value.toBool();
}

// Fields are read by column name, so the extra columns of heldFor's query do not disturb the
// mapping.
HeldResult heldResult(const QSqlRecord &r)
{
    HeldResult h;
    h.id = r.value(u"ID"_s).toLongLong();
    h.analyser = r.value(u"仪器名称"_s).toString();
    h.specimen = r.value(u"标本编号"_s).toString();
    h.code = r.value(u"仪器代码"_s).toString();
    h.value = r.value(u"结果"_s).toString();
    h.flags = r.value(u"标志"_s).toString();
    h.unit = r.value(u"单位"_s).toString();
    h.range = r.value(u"参考范围"_s).toString();
    h.status = r.value(u"结果状态"_s).toString();
    h.comment = r.value(u"备注"_s).toString();
    h.measured = r.value(u"测定时间"_s).toDateTime();
    h.received = r.value(u"接收时间"_s).toDateTime();
    h.messageId = r.value(u"消息ID"_s).toLongLong();
    h.state = r.value(u"状态"_s).toString();
    h.requestId = r.value(u"请求ID"_s).toLongLong();
    h.handledBy = r.value(u"处理人"_s).toString();
    h.handledAt = r.value(u"处理时间"_s).toDateTime();
    h.reason = r.value(u"处理原因"_s).toString();
    return h;
}

// An invalid time is bound as NULL, leaving 测定时间 empty rather than holding an invalid value.
QVariant timeOrNull(const QDateTime &time)
{
    return time.isValid() ? QVariant(time) : QVariant();
}

} // namespace

// Only the protocol, framing and charset are copied. The other link fields keep their defaults.
LinkSettings AnalyserConfig::linkSettings() const
{
    LinkSettings s;
    s.protocol = protocol;
    s.framed = framed;
    s.charset = charset;
    return s;
}

// Any protocol other than Hl7 is named ASTM. analysers() reads "HL7" back as Hl7 and anything else
// as Astm, so the two round-trip.
QString AnalyserConfig::protocolName(LinkSettings::Protocol protocol)
{
    return protocol == LinkSettings::Protocol::Hl7 ? u"HL7"_s : u"ASTM"_s;
}

// These names are what 连接方式 stores, and analysers() matches the stored text back against them.
QString AnalyserConfig::connectionName(Connection connection)
{
    switch (connection) {
    case Connection::Serial:
        return u"串口"_s;
    case Connection::TcpListen:
        return u"TCP监听"_s;
    case Connection::TcpConnect:
        return u"TCP连接"_s;
    }
    return {};
}

const QList<AnalyserConfig::Connection> &AnalyserConfig::connections()
{
    static const QList<Connection> all{Connection::Serial, Connection::TcpListen,
                                       Connection::TcpConnect};
    return all;
}

QString AnalyserConfig::address() const
{
    switch (connection) {
    case Connection::Serial: {
        const QString parityLetter = parity == u"奇"_s   ? u"O"_s
                                     : parity == u"偶"_s ? u"E"_s
                                                         : u"N"_s;
        return u"serial:%1 %2 %3%4%5"_s.arg(port).arg(baudRate).arg(dataBits).arg(parityLetter,
                                                                                  stopBits);
    }
    case Connection::TcpListen:
        return u"listen:%1:%2"_s.arg(host.isEmpty() ? u"0.0.0.0"_s : host).arg(tcpPort);
    case Connection::TcpConnect:
        return u"connect:%1:%2"_s.arg(host).arg(tcpPort);
    }
    return {};
}

// Returns an empty string when the settings are usable, otherwise the message for the first rule
// broken.
QString AnalyserConfig::problem() const
{
    // The name makes the journal's file names: nothing that leaves the folder.
    static const QRegularExpression safeName(u"^[\\w\\-]+$"_s,
                                             QRegularExpression::UseUnicodePropertiesOption);
    // With Unicode properties, \w admits Chinese characters as well as letters and digits. The +
    // rejects an empty name, so "血球-1" passes while "a/b" fails. size counts UTF-16 units.
    if (!safeName.match(name).hasMatch() || name.size() > 40)
        return u"the name must be 1 to 40 letters, digits, \"-\" or \"_\""_s;
    if (!LinkSettings::isKnownCharset(charset))
        return u"unknown charset %1"_s.arg(charset);
    if (connection == Connection::Serial) {
        if (port.trimmed().isEmpty())
            return u"a serial analyser needs its port"_s;
        if (baudRate <= 0 || dataBits < 5 || dataBits > 8)
            return u"invalid line settings"_s;
        if (stopBits != u"1"_s && stopBits != u"1.5"_s && stopBits != u"2"_s)
            return u"stop bits are 1, 1.5 or 2"_s;
        if (parity != u"无"_s && parity != u"奇"_s && parity != u"偶"_s)
            return u"parity is 无, 奇 or 偶"_s;
    } else {
        // A listener may leave its host empty, since address then listens on 0.0.0.0. Only a
        // connecting analyser needs a host.
        if (tcpPort <= 0 || tcpPort > 65535)
            return u"a TCP analyser needs a port from 1 to 65535"_s;
        if (connection == Connection::TcpConnect && host.trimmed().isEmpty())
            return u"connecting to an analyser needs its host"_s;
    }
    return {};
}

AnalyserStore::AnalyserStore(ExamDatabase &db)
    : m_db(db)
{
}

// This is one of the three values of 仪器结果.状态. Stored results enter as held, and take or discard
// move them on.
QString AnalyserStore::held()
{
    return u"待取"_s;
}

QString AnalyserStore::taken()
{
    return u"已取"_s;
}

QString AnalyserStore::discarded()
{
    return u"已弃"_s;
}

bool AnalyserStore::fail(const QString &what, const DbError &error)
{
    return fail(what + u": "_s + error.message);
}

// Reads every analyser in ID order. out is cleared only after the read succeeds, so a failed read
// leaves it as it was.
bool AnalyserStore::analysers(QList<AnalyserConfig> *out)
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows =
        m_db.records(u"SELECT "_s + AnalyserColumns + u" FROM 仪器 ORDER BY ID"_s, {}, &ok);
    if (!ok)
        return fail(u"cannot read the analysers"_s, m_db.lastError());
    out->clear();
    for (const QSqlRecord &r : rows) {
        AnalyserConfig a;
        a.name = r.value(u"仪器名称"_s).toString();
        a.protocol = r.value(u"协议"_s).toString() == u"HL7"_s ? LinkSettings::Protocol::Hl7
                                                               : LinkSettings::Protocol::Astm;
        // A stored connection name that matches none of the known ones leaves a.connection as
        // constructed.
        for (const AnalyserConfig::Connection c : AnalyserConfig::connections()) {
            if (AnalyserConfig::connectionName(c) == r.value(u"连接方式"_s).toString())
                a.connection = c;
        }
        a.port = r.value(u"串口"_s).toString();
        a.baudRate = r.value(u"波特率"_s).toInt();
        a.dataBits = r.value(u"数据位"_s).toInt();
        a.stopBits = r.value(u"停止位"_s).toString();
        a.parity = r.value(u"校验"_s).toString();
        a.host = r.value(u"主机"_s).toString();
        a.tcpPort = r.value(u"网络端口"_s).toInt();
        a.framed = yes(r.value(u"分帧"_s));
        a.charset = r.value(u"字符集"_s).toString();
        a.enabled = yes(r.value(u"启用"_s));
        *out << a;
    }
    return true;
}

bool AnalyserStore::addAnalyser(const AnalyserConfig &a)
{
    return writeAnalyser(a, false);
}

bool AnalyserStore::saveAnalyser(const AnalyserConfig &a)
{
    return writeAnalyser(a, true);
}

// Checks the settings first. With replace, the row is upserted on 仪器名称. Without it, an
// insert-or-ignore that affects no row means the name is taken already.
bool AnalyserStore::writeAnalyser(const AnalyserConfig &a, bool replace)
{
    clearError();
    if (const QString problem = a.problem(); !problem.isEmpty())
        return fail(problem);
    const QStringList columns = AnalyserColumns.split(u", "_s);
    const Dialect &d = m_db.dialect();
    const SqlResult r =
        m_db.exec(replace ? d.upsert(u"仪器"_s, columns, {u"仪器名称"_s})
                          : d.insertOrIgnore(u"仪器"_s, columns),
                  {a.name, AnalyserConfig::protocolName(a.protocol),
                   AnalyserConfig::connectionName(a.connection), a.port, a.baudRate, a.dataBits,
                   a.stopBits, a.parity, a.host, a.tcpPort, a.framed, a.charset, a.enabled});
    if (!r)
        return fail(u"cannot store the analyser"_s, r.error);
    if (!replace && r.rowsAffected == 0)
        return fail(u"an analyser named %1 exists already"_s.arg(a.name));
    return true;
}

// The analyser's mappings are deleted with it in one transaction. Both deletes run before either
// result is checked, and the first failing statement's error is the one reported.
bool AnalyserStore::removeAnalyser(const QString &name)
{
    clearError();
    Transaction transaction(m_db);
    const SqlResult mappings = m_db.exec(u"DELETE FROM 仪器项目对照 WHERE 仪器名称 = ?"_s, {name});
    const SqlResult analyser = m_db.exec(u"DELETE FROM 仪器 WHERE 仪器名称 = ?"_s, {name});
    if (!mappings || !analyser)
        return fail(u"cannot remove the analyser"_s, mappings ? analyser.error : mappings.error);
    // When no analyser had the name, the function returns before commit, so the mapping delete is
    // not committed either.
    if (analyser.rowsAffected == 0)
        return fail(u"no analyser named %1"_s.arg(name));
    if (!transaction.commit())
        return fail(u"cannot remove the analyser"_s, transaction.error());
    return true;
}

// Lists the analyser's mappings ordered by code and then by item.
bool AnalyserStore::mappings(const QString &analyser, QList<TestMapping> *out)
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT 仪器代码, 项目名称, 子项, 系数, 单位 FROM 仪器项目对照 WHERE 仪器名称 = ? "
        "ORDER BY 仪器代码, 项目名称"_s,
        {analyser}, &ok);
    if (!ok)
        return fail(u"cannot read the mappings"_s, m_db.lastError());
    out->clear();
    for (const QSqlRecord &r : rows)
        *out << TestMapping{analyser,           r.value(0).toString(), r.value(1).toString(),
                            r.value(2).toInt(), r.value(3).toString(), r.value(4).toString()};
    return true;
}

// Lists each item whose sub-item names are not all blank, as its name with the trimmed names in
// sub-item order. Entry 0 of the list is sub-item 1.
bool AnalyserStore::mappableItems(QList<std::pair<QString, QStringList>> *out)
{
    clearError();
    QStringList columns{u"项目名称"_s};
    for (const QString &numeral : Schema::chineseNumerals())
        columns << u"项目"_s + numeral;
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT %1 FROM 项目 ORDER BY %2"_s.arg(columns.join(u", "_s), hiddenRowKey()), {}, &ok);
    if (!ok)
        return fail(u"cannot read the items"_s, m_db.lastError());
    out->clear();
    for (const QSqlRecord &r : rows) {
        QStringList subItems;
        bool any = false;
        // The loop starts at 1 because value 0 is the item's name.
        for (int i = 1; i < r.count(); ++i) {
            subItems << r.value(i).toString().trimmed();
            any = any || !subItems.last().isEmpty();
        }
        if (any)
            *out << std::pair{r.value(0).toString(), subItems};
    }
    return true;
}

// Validates the mapping before upserting it on analyser, code and item. A second mapping of the
// same code to the same item replaces the sub-item, factor and unit. An empty factor is allowed.
// The sub-item must be from 1 to 15 and must have a name in the item.
bool AnalyserStore::setMapping(const TestMapping &m)
{
    clearError();
    if (m.code.trimmed().isEmpty() || m.item.trimmed().isEmpty())
        return fail(u"a mapping needs the analyser's code and the item"_s);
    if (m.subItem < 1 || m.subItem > 15)
        return fail(u"the sub-item is a number from 1 to 15"_s);
    bool isNumber = false;
    m.factor.toDouble(&isNumber);
    if (!m.factor.isEmpty() && !isNumber)
        return fail(u"the factor %1 is not a number"_s.arg(m.factor));
    bool ok = false;
    // The count reads 0 on a failed query too, so ok tells a missing analyser apart from a
    // database error.
    if (m_db.scalar(u"SELECT count(*) FROM 仪器 WHERE 仪器名称 = ?"_s, {m.analyser}, &ok).toInt() ==
        0)
        return fail(ok ? u"no analyser named %1"_s.arg(m.analyser) : m_db.lastError().message);
    // Sub-item n is the column 项目 followed by entry n-1 of chineseNumerals(). For example,
    // sub-item 3 uses the third entry.
    const QString subItemColumn = u"项目"_s + Schema::chineseNumerals().at(m.subItem - 1);
    const QVariant subItemName = m_db.scalar(
        u"SELECT "_s + subItemColumn + u" FROM 项目 WHERE 项目名称 = ?"_s, {m.item}, &ok);
    if (!ok)
        return fail(u"cannot read the item"_s, m_db.lastError());
    // A missing item reads as an empty value, so it gets the same message as an empty sub-item.
    if (subItemName.toString().isEmpty())
        return fail(u"the item %1 has no sub-item %2"_s.arg(m.item).arg(m.subItem));
    const QStringList columns{u"仪器名称"_s, u"仪器代码"_s, u"项目名称"_s,
                              u"子项"_s,     u"系数"_s,     u"单位"_s};
    const SqlResult r =
        m_db.exec(m_db.dialect().upsert(u"仪器项目对照"_s, columns,
                                        {u"仪器名称"_s, u"仪器代码"_s, u"项目名称"_s}),
                  {m.analyser, m.code, m.item, m.subItem, m.factor, m.unit});
    if (!r)
        return fail(u"cannot store the mapping"_s, r.error);
    return true;
}

bool AnalyserStore::removeMapping(const QString &analyser, const QString &code, const QString &item)
{
    clearError();
    const SqlResult r = m_db.exec(
        u"DELETE FROM 仪器项目对照 WHERE 仪器名称 = ? AND 仪器代码 = ? AND 项目名称 = ?"_s,
        {analyser, code, item});
    if (!r)
        return fail(u"cannot remove the mapping"_s, r.error);
    if (r.rowsAffected == 0)
        return fail(u"no mapping of %1 to %2 for %3"_s.arg(code, item, analyser));
    return true;
}

// Writes all messages in one transaction. Each message row gets its ID back through RETURNING, and
// its results are stored as held under that ID. Each analyser's journal position is updated once,
// after the loop.
bool AnalyserStore::storeMessages(const QList<ReceivedMessage> &messages)
{
    clearError();
    const Dialect &d = m_db.dialect();
    const QString now = d.now();
    Transaction transaction(m_db);
    QHash<QString, QString> positions;
    for (const ReceivedMessage &received : messages) {
        const AnalyserMessage &message = received.message;
        // A refused message is typed 拒收. A message with queries but no results is 查询. Anything
        // else, including a message with neither, is 结果.
        QString type = u"结果"_s;
        if (message.isRefused())
            type = u"拒收"_s;
        else if (message.results.isEmpty() && !message.queries.isEmpty())
            type = u"查询"_s;
        const QString note = message.isRefused() ? message.error : message.warnings.join(u"; "_s);
        bool ok = false;
        const QVariant id = m_db.scalar(
            u"INSERT INTO 仪器消息 (接收时间, 仪器名称, 类型, 说明, 原文, 日志位置) VALUES ("_s +
                now + u", ?, ?, ?, ?, ?) RETURNING ID"_s,
            {received.analyser, type, note, message.text, received.position}, &ok);
        if (!ok)
            return fail(u"cannot store a message"_s, m_db.lastError());
        // The results in as few statements as the engine's bound values allow.
        constexpr int perRow = 12;
        // perRow matches the 12 placeholders per row, since the receipt time is written as the
        // engine's now expression. For example, a limit of 999 bound values gives 83 rows per
        // statement, so 200 results go as 83, 83 and 34.
        const int rowsPerStatement = std::max(1, d.maxBoundValues() / perRow);
        for (qsizetype first = 0; first < message.results.size(); first += rowsPerStatement) {
            const QList<AnalyserResult> rows = message.results.mid(first, rowsPerStatement);
            QStringList marks;
            QVariantList values;
            for (const AnalyserResult &r : rows) {
                marks << u"(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "_s + now + u", ?, ?)"_s;
                values << received.analyser << r.specimen << r.code << r.value << r.flags << r.unit
                       << r.range << r.status << r.comment << timeOrNull(r.time) << id << held();
            }
            const SqlResult stored = m_db.exec(
                u"INSERT INTO 仪器结果 (仪器名称, 标本编号, 仪器代码, 结果, 标志, 单位, 参考范围, "
                "结果状态, 备注, 测定时间, 接收时间, 消息ID, 状态) VALUES "_s +
                    marks.join(u", "_s),
                values);
            if (!stored)
                return fail(u"cannot store a result"_s, stored.error);
        }
        // Keyed by analyser, so the position stored is the one from the last message listed for
        // each analyser.
        positions.insert(received.analyser, received.position);
    }
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        const SqlResult moved =
            m_db.exec(u"UPDATE 仪器 SET 日志位置 = ? WHERE 仪器名称 = ?"_s, {it.value(), it.key()});
        if (!moved)
            return fail(u"cannot store the journal position"_s, moved.error);
    }
    // Positions commit together with the results, so a position read back always has its messages
    // already stored.
    if (!transaction.commit())
        return fail(u"cannot store the messages"_s, transaction.error());
    return true;
}

bool AnalyserStore::committedPosition(const QString &analyser, QString *position)
{
    clearError();
    bool ok = false;
    *position =
        m_db.scalar(u"SELECT 日志位置 FROM 仪器 WHERE 仪器名称 = ?"_s, {analyser}, &ok).toString();
    if (!ok)
        return fail(u"cannot read the journal position"_s, m_db.lastError());
    return true;
}

// For each query that is not a cancel and names a specimen, this finds the unsaved requests with
// that specimen whose items are mapped for this analyser. It answers with the patient, the sex as
// M, F or empty, and the mapped codes. A query listing codes gets only those. Codes are
// de-duplicated, and specimens left with no codes get no answer.
bool AnalyserStore::answerQueries(const QString &analyser, const QList<HostQuery> &queries,
                                  QList<Astm::QueryAnswer> *found)
{
    clearError();
    found->clear();
    for (const HostQuery &q : queries) {
        if (q.cancel || q.specimen.isEmpty())
            continue;
        bool ok = false;
        const QList<QSqlRecord> rows =
            m_db.records(u"SELECT s.病人单号, p.性别, m.仪器代码 FROM 病人资料子表 s "
                         "JOIN 病人资料主表 p ON p.病人单号 = s.病人单号 "
                         "JOIN 仪器项目对照 m ON m.项目名称 = s.检查项目 AND m.仪器名称 = ? "
                         "WHERE s.标本编号 = ? AND s.保存标志 = ? ORDER BY s.ID, m.子项"_s,
                         {analyser, q.specimen, false}, &ok);
        if (!ok)
            return fail(u"cannot look the specimen up"_s, m_db.lastError());
        if (rows.isEmpty())
            continue;
        Astm::QueryAnswer answer;
        answer.specimen = q.specimen;
        answer.patient = rows.first().value(0).toString();
        const QString sex = rows.first().value(1).toString();
        answer.sex = sex == u"男"_s ? u"M"_s : sex == u"女"_s ? u"F"_s : QString();
        for (const QSqlRecord &r : rows) {
            const QString code = r.value(2).toString();
            if (!answer.codes.contains(code) && (q.codes.isEmpty() || q.codes.contains(code)))
                answer.codes << code;
        }
        if (!answer.codes.isEmpty())
            *found << answer;
    }
    return true;
}

// Shared by unmatched and results. It does not clear the error itself because its callers already
// have.
bool AnalyserStore::readResults(const QString &sql, const QVariantList &values,
                                QList<HeldResult> *out)
{
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(sql, values, &ok);
    if (!ok)
        return fail(u"cannot read the held results"_s, m_db.lastError());
    out->clear();
    for (const QSqlRecord &r : rows)
        *out << heldResult(r);
    return true;
}

// Matches results linked to this request by 请求ID, or unlinked ones whose specimen equals the
// request's non-empty specimen. A mapping must tie the analyser's code to the request's item.
// Results come newest first, with the value scaled by the mapping's factor and the mapping's unit
// used when it has one.
bool AnalyserStore::heldFor(qint64 requestId, QList<OfferedResult> *out)
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT "_s + ResultColumns +
            u", m.子项, m.系数, m.单位 AS 项目单位 FROM 病人资料子表 s "
            "JOIN 仪器结果 r ON (r.请求ID = s.ID OR (r.请求ID IS NULL AND r.标本编号 = s.标本编号 "
            "AND s.标本编号 <> '')) "
            "JOIN 仪器项目对照 m ON m.仪器名称 = r.仪器名称 AND m.仪器代码 = r.仪器代码 "
            "AND m.项目名称 = s.检查项目 "
            "WHERE s.ID = ? AND r.状态 = ? ORDER BY r.ID DESC"_s,
        {requestId, held()}, &ok);
    if (!ok)
        return fail(u"cannot read the held results"_s, m_db.lastError());
    out->clear();
    for (const QSqlRecord &r : rows) {
        OfferedResult o;
        o.held = heldResult(r);
        o.subItem = r.value(u"子项"_s).toInt();
        o.value = applyFactor(o.held.value, r.value(u"系数"_s).toString());
        const QString unit = r.value(u"项目单位"_s).toString();
        o.unit = unit.isEmpty() ? o.held.unit : unit;
        *out << o;
    }
    return true;
}

// Lists held, unlinked results for which no request with the same non-empty specimen has an item
// mapped to the result's code, oldest first, capped at limit rows.
bool AnalyserStore::unmatched(QList<HeldResult> *out, int limit)
{
    clearError();
    return readResults(
        m_db.dialect().limit(
            u"SELECT "_s + ResultColumns +
                u" FROM 仪器结果 r WHERE r.状态 = ? AND r.请求ID IS NULL AND NOT EXISTS ("
                "SELECT 1 FROM 病人资料子表 s JOIN 仪器项目对照 m ON m.项目名称 = s.检查项目 "
                "WHERE s.标本编号 = r.标本编号 AND s.标本编号 <> '' AND m.仪器名称 = r.仪器名称 "
                "AND m.仪器代码 = r.仪器代码) ORDER BY r.ID"_s,
            limit),
        {held()}, out);
}

bool AnalyserStore::results(const QString &state, QList<HeldResult> *out, int limit)
{
    clearError();
    return readResults(
        m_db.dialect().limit(u"SELECT "_s + ResultColumns +
                                 u" FROM 仪器结果 r WHERE r.状态 = ? ORDER BY r.ID"_s,
                             limit),
        {state}, out);
}

// Runs the statement once per id, with the id and the held state appended to the values. Every
// update must affect exactly one row, otherwise the batch is rolled back and fails. For take or
// discard, a repeated id fails the whole batch, because its second update no longer finds the row
// held.
bool AnalyserStore::change(const QList<qint64> &ids, const QString &sql, const QVariantList &values)
{
    Transaction transaction(m_db);
    for (const qint64 id : ids) {
        const SqlResult r = m_db.exec(sql, QVariantList(values) << id << held());
        if (!r)
            return fail(u"cannot change the held result"_s, r.error);
        if (r.rowsAffected != 1) {
            transaction.rollback();
            return fail(u"result %1 is no longer held: taken or discarded meanwhile"_s.arg(id));
        }
    }
    if (!transaction.commit())
        return fail(u"cannot change the held results"_s, transaction.error());
    return true;
}

// Marks the results as taken for the request, recording the operator and the engine's current
// time.
bool AnalyserStore::take(const QList<qint64> &ids, qint64 requestId, const QString &operatorName)
{
    clearError();
    return change(ids,
                  u"UPDATE 仪器结果 SET 状态 = ?, 请求ID = ?, 处理人 = ?, 处理时间 = "_s +
                      m_db.dialect().now() + u" WHERE ID = ? AND 状态 = ?"_s,
                  {taken(), requestId, operatorName});
}

// Lists the visit's unsaved requests whose item is mapped to this result's analyser and code, as
// candidates for assign.
bool AnalyserStore::assignableRequests(const HeldResult &result, const QString &visit,
                                       QList<AssignableRequest> *out)
{
    clearError();
    bool ok = false;
    const QList<QSqlRecord> rows = m_db.records(
        u"SELECT s.ID, s.检查项目, s.标本编号 FROM 病人资料子表 s WHERE s.病人单号 = ? "
        "AND s.保存标志 = ? AND EXISTS (SELECT 1 FROM 仪器项目对照 m WHERE m.仪器名称 = ? "
        "AND m.仪器代码 = ? AND m.项目名称 = s.检查项目) ORDER BY s.ID"_s,
        {visit, false, result.analyser, result.code}, &ok);
    if (!ok)
        return fail(u"cannot read the requests"_s, m_db.lastError());
    out->clear();
    for (const QSqlRecord &r : rows)
        *out << AssignableRequest{r.value(0).toLongLong(), r.value(1).toString(),
                                  r.value(2).toString()};
    return true;
}

// Links a held result to an existing request, and the result stays held. heldFor for that request
// then finds it through 请求ID whatever its specimen.
bool AnalyserStore::assign(qint64 id, qint64 requestId, const QString &operatorName)
{
    clearError();
    bool ok = false;
    if (m_db.scalar(u"SELECT count(*) FROM 病人资料子表 WHERE ID = ?"_s, {requestId}, &ok)
            .toInt() == 0)
        return fail(ok ? u"no request %1"_s.arg(requestId) : m_db.lastError().message);
    return change({id},
                  u"UPDATE 仪器结果 SET 请求ID = ?, 处理人 = ?, 处理时间 = "_s +
                      m_db.dialect().now() + u" WHERE ID = ? AND 状态 = ?"_s,
                  {requestId, operatorName});
}

// Needs a non-blank reason, which is stored trimmed.
bool AnalyserStore::discard(const QList<qint64> &ids, const QString &reason,
                            const QString &operatorName)
{
    clearError();
    if (reason.trimmed().isEmpty())
        return fail(u"discarding a result needs a reason"_s);
    return change(ids,
                  u"UPDATE 仪器结果 SET 状态 = ?, 处理原因 = ?, 处理人 = ?, 处理时间 = "_s +
                      m_db.dialect().now() + u" WHERE ID = ? AND 状态 = ?"_s,
                  {discarded(), reason.trimmed(), operatorName});
}

// Returns the value unchanged unless both the value and the factor parse as numbers, which means
// an empty factor leaves it as received. The product keeps the value's own number of decimals. For
// example, "12.50" with factor "0.1" gives "1.25", and "7" with factor "1000" gives "7000".
QString AnalyserStore::applyFactor(const QString &value, const QString &factor)
{
    bool valueIsNumber = false;
    bool factorIsNumber = false;
    const double v = value.trimmed().toDouble(&valueIsNumber);
    const double f = factor.trimmed().toDouble(&factorIsNumber);
    if (!valueIsNumber || !factorIsNumber)
        return value;
    const QString plain = value.trimmed();
    const qsizetype point = plain.indexOf(u'.');
    const int decimals = point < 0 ? 0 : int(plain.size() - point - 1);
    return QString::number(v * f, 'f', decimals);
}

} // namespace exam
