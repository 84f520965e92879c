#include "schema/schema.h"

#include "common/recordset.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The departments with a text, in the order of the enumeration.
constexpr Department kNamedDepartments[] = {Department::Radiology,     Department::Ultrasound,
                                            Department::Ecg,           Department::Laboratory,
                                            Department::Administrator, Department::General,
                                            Department::Gynaecology};

} // namespace

Department departmentOf(const QString &text)
{
    for (Department d : kNamedDepartments) {
        if (departmentName(d) == text)
            return d;
    }
    return Department::Other;
}

QString departmentName(Department department)
{
    switch (department) {
    case Department::Radiology:
        return u"放射科"_s;
    case Department::Ultrasound:
        return u"B超室"_s;
    case Department::Ecg:
        return u"心电图室"_s;
    case Department::Laboratory:
        return u"检验室"_s;
    case Department::Administrator:
        return u"系统管理员"_s;
    case Department::General:
        return u"综合科"_s;
    case Department::Gynaecology:
        return u"妇产科"_s;
    case Department::Other:
        return {};
    }
    return {};
}

bool Table::hasAutoNumber() const
{
    for (const Column &c : columns) {
        if (c.type == ColumnType::AutoNumber)
            return true;
    }
    return false;
}

const Column *Table::column(const QString &name) const
{
    for (const Column &c : columns) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

bool Table::isIndexed(const QString &column) const
{
    for (const Index &index : indexes) {
        if (index.columns.contains(column))
            return true;
    }
    return false;
}

QStringList Table::columnNames() const
{
    QStringList out;
    for (const Column &c : columns)
        out << c.name;
    return out;
}

Table Table::at(int version) const
{
    Table out{name, {}, {}, since};
    for (const Column &c : columns) {
        if (c.since <= version)
            out.columns.append(c);
    }
    for (const Index &index : indexes) {
        if (index.since <= version)
            out.indexes.append(index);
    }
    return out;
}

namespace Schema {

namespace {

using T = ColumnType;

void addTexts(QList<Column> &cols, const QStringList &names)
{
    for (const QString &n : names)
        cols.append({n, T::Text});
}

// stem1 … stem15
QStringList numbered(const QString &stem)
{
    QStringList out;
    for (int i = 1; i <= 15; ++i)
        out << stem + QString::number(i);
    return out;
}

// stem一 … stem十五
QStringList numberedChinese(const QString &stem)
{
    QStringList out;
    for (const QString &n : chineseNumerals())
        out << stem + n;
    return out;
}

Table patientMain()
{
    Table t{u"病人资料主表"_s, {{u"ID"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"病人单号"_s, u"流水号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s, u"送检科室"_s,
                         u"送检医生"_s, u"病人类别"_s, u"住院号"_s, u"床号"_s, u"初复诊"_s,
                         u"入院诊断"_s, u"临床症状"_s});
    t.columns.append({u"保存标志"_s, T::YesNo});
    t.columns.append({u"登记日期"_s, T::DateTime});
    // The highest running number is found on (length, text): "KXRD-1000000" sorts before
    // "KXRD-999999" as text.
    t.indexes = {{{u"病人单号"_s}, true},
                 {{u"流水号"_s}, true},
                 {{u"登记日期"_s}, false},
                 {{u"姓名"_s}, false},
                 {{u"length(流水号)"_s, u"流水号"_s}, false, {}, 1},
                 // The delta check finds a patient's earlier visits by in-patient number.
                 {{u"住院号"_s}, false, {}, 3}};
    return t;
}

Table patientRequests()
{
    Table t{u"病人资料子表"_s, {{u"ID"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"病人单号"_s, u"流水号"_s, u"检查大项"_s, u"检查项目"_s});
    t.columns.append({u"送检日期"_s, T::DateTime});
    t.columns.append({u"检查日期"_s, T::DateTime});
    addTexts(t.columns, {u"检查者"_s, u"审核者"_s, u"标本类型"_s});
    t.columns.append({u"保存标志"_s, T::YesNo});
    t.columns.append({u"打印标志"_s, T::YesNo});
    addTexts(t.columns, numbered(u"结果"_s));
    addTexts(t.columns,
             {u"审核方式"_s, u"修改次数"_s, u"重打印次数"_s, u"单价"_s, u"收费标记"_s,
              u"标本编号"_s, u"检查位置"_s, u"影像所示"_s, u"意见"_s, u"建议"_s, u"保存标记"_s});
    // Read by the laboratory print; nothing writes it but it may be filled by a site.
    t.columns.append({u"检验日期"_s, T::DateTime});
    // The worklists reach a visit's unprinted requests of one category through the visit:
    // (病人单号, 打印标志, 检查大项) answers that from the index alone, however many printed
    // requests the table holds.
    t.indexes = {{{u"病人单号"_s}, false},
                 {{u"流水号"_s}, false},
                 {{u"打印标志"_s, u"检查大项"_s}, false},
                 {{u"检查项目"_s}, false},
                 {{u"病人单号"_s, u"打印标志"_s, u"检查大项"_s}, false, {}, 1},
                 {{u"标本编号"_s}, false, {}, 2}};
    // The review of a saved result: 审核状态 is empty (no review asked, or saved before
    // reviews were kept), "待审核", "已审核" or "已退回"; 保存序号 counts every change of the
    // row's results and review, so that a review acts only on the results it showed.
    t.columns.append({u"审核状态"_s, T::Text, 3});
    t.columns.append({u"审核时间"_s, T::DateTime, 3});
    t.columns.append({u"退回原因"_s, T::Text, 3});
    t.columns.append({u"保存序号"_s, T::Integer, 3});
    t.indexes.append({{u"审核状态"_s, u"检查大项"_s}, false, {}, 3});
    // The statistics read a range of request dates.
    t.indexes.append({{u"送检日期"_s}, false, {}, 4});
    // The prompt symbol of each laboratory result as it was saved, for the statistics'
    // share of results flagged high or low; 提示标志 says that the save kept them (results
    // saved before they were kept have none).
    for (const QString &name : numbered(u"提示"_s))
        t.columns.append({name, T::Text, 5});
    t.columns.append({u"提示标志"_s, T::YesNo, 5});
    return t;
}

Table items()
{
    Table t{u"项目"_s, {}, {}};
    addTexts(t.columns, {u"项目编号"_s, u"项目大类"_s, u"项目名称"_s, u"单价"_s});
    for (const QString &stem : {u"项目"_s, u"单位"_s, u"下限"_s, u"上限"_s, u"参考范围"_s,
                                u"正常范围值"_s, u"异常范围值"_s})
        addTexts(t.columns, numberedChinese(stem));
    // The change from a patient's previous result beyond which a result is flagged: a
    // number ("15"), or a percentage of the previous result ("20%"); empty for none.
    for (const QString &name : numberedChinese(u"差值限"_s))
        t.columns.append({name, T::Text, 3});
    t.indexes = {{{u"项目名称"_s}, false}};
    return t;
}

Table priceList()
{
    Table t{u"检查项目"_s, {{u"ID"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"项目大类"_s, u"项目名称"_s, u"单价"_s});
    t.indexes = {{{u"项目名称"_s}, false}, {{u"项目大类"_s}, false}};
    return t;
}

Table commonResults()
{
    Table t{u"常见结果"_s, {{u"记录顺序"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"结果名称"_s, u"项目名称"_s});
    addTexts(t.columns, numbered(u"结果"_s));
    t.indexes = {{{u"结果名称"_s}, false}, {{u"项目名称"_s}, false}};
    return t;
}

Table serialProfiles()
{
    Table t{u"串口对比表"_s, {}, {}};
    addTexts(t.columns, {u"标题"_s, u"项目名称"_s, u"起始位加位"_s, u"取值位数"_s});
    addTexts(t.columns, numbered(u"对比"_s));
    addTexts(t.columns, numbered(u"起始位"_s));
    addTexts(t.columns, numbered(u"加点"_s));
    addTexts(t.columns, {u"BHQCQS"_s, u"BHQCW"_s, u"结束符"_s, u"统一分期"_s});
    t.indexes = {{{u"标题"_s}, false}};
    return t;
}

Table promptSymbols()
{
    Table t{u"提示符"_s, {{u"记录顺序"_s, T::AutoNumber}}, {}};
    addTexts(t.columns,
             {u"数字类提示符1"_s, u"数字类提示符2"_s, u"数字类提示符3"_s, u"文字类提示符1"_s,
              u"文字类提示符2"_s, u"符号类提示符1"_s, u"符号类提示符2"_s, u"为空时提示"_s});
    t.columns.append({u"数字提示"_s, T::YesNo});
    t.columns.append({u"字符提示"_s, T::YesNo});
    // Beside a result that changed from the patient's previous one beyond its limit.
    t.columns.append({u"差值提示符"_s, T::Text, 3});
    return t;
}

Table permissions()
{
    Table t{u"权限表"_s, {{u"记录顺序"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"操作员"_s, u"密码"_s, u"所属科室"_s, u"IP地址"_s, u"在线"_s});
    for (const QString &flag : permissionFlags())
        t.columns.append({flag, T::YesNo});
    t.indexes = {{{u"操作员"_s}, false}, {{u"所属科室"_s}, false}};
    return t;
}

Table pictures()
{
    Table t{u"病人图片"_s, {}, {}};
    addTexts(t.columns, {u"病人单号"_s, u"流水号"_s, u"检查项目"_s});
    t.columns.append({u"日期"_s, T::DateTime});
    t.columns.append({u"图像"_s, T::Binary});
    t.indexes = {{{u"病人单号"_s, u"检查项目"_s}, false}};
    return t;
}

Table dictionary(const QString &name, const QString &key, const QStringList &texts)
{
    Table t{name, {}, {}};
    if (!key.isEmpty())
        t.columns.append({key, T::AutoNumber});
    addTexts(t.columns, texts);
    return t;
}

// A dictionary whose entries in use are hidden rather than deleted: 停用 set, the entry
// leaves the lists that offer it, and the visits that hold it keep it.
Table withHidden(Table t, int since)
{
    t.columns.append({u"停用"_s, T::YesNo, since});
    return t;
}

Table siteSettings()
{
    Table t{u"使用设置"_s, {{u"编号"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"单位名称"_s, u"打印格式"_s, u"医院标志"_s, u"背景"_s});
    for (const QString &n : {u"是否审核"_s, u"关闭前压缩"_s, u"是否登记金额"_s})
        t.columns.append({n, T::YesNo});
    return t;
}

Table systemLog()
{
    Table t{u"系统日志"_s, {{u"记录顺序"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"自动编号"_s, u"用户名"_s, u"操作方式"_s, u"IP"_s});
    t.columns.append({u"使用日期时间"_s, T::DateTime});
    // Log numbers are unique (a row without one is no number); the highest is found on
    // (length, text), since "AX-10" sorts before "AX-9" as text.
    t.indexes = {{{u"用户名"_s}, false, {}},
                 {{u"自动编号"_s}, true, u"自动编号 <> ''"_s, 1},
                 {{u"length(自动编号)"_s, u"自动编号"_s}, false, {}, 1},
                 // The log browser reads a range of days.
                 {{u"使用日期时间"_s}, false, {}, 4}};
    return t;
}

Table onlineList()
{
    Table t{u"在线列表"_s, {}, {}};
    addTexts(t.columns, {u"IP地址"_s, u"主机名"_s, u"操作员"_s});
    t.columns.append({u"登录时间"_s, T::DateTime});
    t.indexes = {{{u"IP地址"_s}, false}};
    // Set when a restore asks the workstation to log out: when it was asked, and by whom.
    t.columns.append({u"请求退出"_s, T::DateTime, 5});
    t.columns.append({u"请求者"_s, T::Text, 5});
    return t;
}

Table heartbeat()
{
    Table t{u"检测在线"_s, {{u"ID"_s, T::Integer}}, {}};
    addTexts(t.columns, {u"AA"_s, u"BB"_s, u"AABB"_s, u"CCDD"_s});
    return t;
}

Table updates()
{
    Table t{u"更新目录"_s, {{u"编号"_s, T::Integer}}, {}};
    addTexts(t.columns, {u"文件名"_s, u"文件路径"_s, u"修改日期"_s, u"上传日期"_s});
    t.columns.append({u"gg"_s, T::Binary});
    return t;
}

Table labItems()
{
    Table t{u"检验项目"_s, {{u"ID"_s, T::AutoNumber}}, {}};
    addTexts(t.columns, {u"项目编号"_s, u"项目名称"_s, u"项目大类"_s, u"单价"_s});
    return t;
}

// The analysers that examlink connects, one row each; 日志位置 is where their journal stood
// after the last message stored.
Table analysers()
{
    Table t{u"仪器"_s, {{u"ID"_s, T::AutoNumber}}, {}, 2};
    addTexts(t.columns, {u"仪器名称"_s, u"协议"_s, u"连接方式"_s, u"串口"_s});
    t.columns.append({u"波特率"_s, T::Integer});
    t.columns.append({u"数据位"_s, T::Integer});
    addTexts(t.columns, {u"停止位"_s, u"校验"_s, u"主机"_s});
    t.columns.append({u"网络端口"_s, T::Integer});
    t.columns.append({u"分帧"_s, T::YesNo});
    addTexts(t.columns, {u"字符集"_s});
    t.columns.append({u"启用"_s, T::YesNo});
    addTexts(t.columns, {u"日志位置"_s});
    t.indexes = {{{u"仪器名称"_s}, true}};
    return t;
}

// An analyser's test code → an item's sub-item (1–15), with an optional factor and unit.
Table testMappings()
{
    Table t{u"仪器项目对照"_s, {{u"ID"_s, T::AutoNumber}}, {}, 2};
    addTexts(t.columns, {u"仪器名称"_s, u"仪器代码"_s, u"项目名称"_s});
    t.columns.append({u"子项"_s, T::Integer});
    addTexts(t.columns, {u"系数"_s, u"单位"_s});
    t.indexes = {{{u"仪器名称"_s, u"仪器代码"_s, u"项目名称"_s}, true}, {{u"项目名称"_s}, false}};
    return t;
}

// Every message an analyser sent, as received, with where it ends in the journal.
Table analyserMessages()
{
    Table t{u"仪器消息"_s, {{u"ID"_s, T::AutoNumber}}, {}, 2};
    addTexts(t.columns, {u"仪器名称"_s});
    t.columns.append({u"接收时间"_s, T::DateTime});
    addTexts(t.columns, {u"类型"_s, u"说明"_s});
    t.columns.append({u"原文"_s, T::Binary});
    addTexts(t.columns, {u"日志位置"_s});
    t.indexes = {{{u"仪器名称"_s}, false}};
    return t;
}

// The results received, held until an operator takes them into a request or discards them.
Table heldResults()
{
    Table t{u"仪器结果"_s, {{u"ID"_s, T::AutoNumber}}, {}, 2};
    addTexts(t.columns, {u"仪器名称"_s, u"标本编号"_s, u"仪器代码"_s, u"结果"_s, u"标志"_s,
                         u"单位"_s, u"参考范围"_s, u"结果状态"_s, u"备注"_s});
    t.columns.append({u"测定时间"_s, T::DateTime});
    t.columns.append({u"接收时间"_s, T::DateTime});
    t.columns.append({u"消息ID"_s, T::Integer});
    addTexts(t.columns, {u"状态"_s});
    t.columns.append({u"请求ID"_s, T::Integer});
    addTexts(t.columns, {u"处理人"_s});
    t.columns.append({u"处理时间"_s, T::DateTime});
    addTexts(t.columns, {u"处理原因"_s});
    t.indexes = {{{u"标本编号"_s}, false}, {{u"请求ID"_s}, false}, {{u"状态"_s}, false}};
    return t;
}

// What a save over an earlier save replaced: the request's results or findings as they
// were, who saved them when, and why they were changed. Rows are only ever added.
Table amendments()
{
    Table t{u"修改记录"_s, {{u"ID"_s, T::AutoNumber}}, {}, 3};
    t.columns.append({u"请求ID"_s, T::Integer});
    addTexts(t.columns, {u"病人单号"_s, u"检查项目"_s});
    t.columns.append({u"修改时间"_s, T::DateTime});
    addTexts(t.columns, {u"操作员"_s, u"修改原因"_s, u"原检查者"_s});
    t.columns.append({u"原检查日期"_s, T::DateTime});
    addTexts(t.columns, {u"原审核者"_s, u"原审核方式"_s, u"原审核状态"_s, u"标本类型"_s});
    addTexts(t.columns, numbered(u"结果"_s));
    addTexts(t.columns, {u"检查位置"_s, u"影像所示"_s, u"意见"_s, u"建议"_s});
    t.indexes = {{{u"请求ID"_s}, false}, {{u"病人单号"_s}, false}};
    return t;
}

Table schemaVersion()
{
    return {versionTable(), {{u"版本"_s, T::Integer, 1}}, {}, 1};
}

// Index names follow the position in the table's list, which never changes: a new index
// is appended, so that the name an index got in an older database stays its name.
Table named(Table t)
{
    for (int i = 0; i < t.indexes.size(); ++i)
        t.indexes[i].name = u"%1_i%2"_s.arg(t.name).arg(i + 1);
    return t;
}

QList<Table> buildShared()
{
    QList<Table> tables{
        patientMain(),
        patientRequests(),
        items(),
        priceList(),
        commonResults(),
        serialProfiles(),
        promptSymbols(),
        permissions(),
        pictures(),
        dictionary(u"标本类型"_s, u"编号"_s, {u"标本类型"_s}),
        dictionary(u"结果方式"_s, u"结果ID"_s, {u"结果"_s}),
        withHidden(dictionary(u"病人类别"_s, u"ID"_s, {u"病人类别"_s}), 4),
        withHidden(dictionary(u"科室"_s, u"ID"_s, {u"科室"_s, u"科室类型"_s}), 4),
        withHidden(dictionary(u"送检医生科别"_s, u"ID"_s, {u"送检医生"_s, u"科别"_s}), 4),
        dictionary(u"项目大类"_s, u"ID"_s, {u"项目大类"_s}),
        dictionary(u"性别"_s, QString(), {u"性别"_s}),
        siteSettings(),
        dictionary(u"咨询信息"_s, u"记录顺序"_s, {u"咨询信息"_s, u"项目名称"_s, u"医院信息"_s}),
        systemLog(),
        onlineList(),
        heartbeat(),
        updates(),
        labItems(),
        schemaVersion(),
        analysers(),
        testMappings(),
        analyserMessages(),
        heldResults(),
        amendments(),
    };
    for (Table &t : tables)
        t = named(std::move(t));
    return tables;
}

Table buildTemp()
{
    Table t{u"临时表"_s, {}, {}};
    addTexts(t.columns,
             {u"病人单号"_s, u"姓名"_s, u"性别"_s, u"年龄"_s, u"科别"_s, u"送检医生"_s, u"床号"_s});
    t.columns.append({u"送检日期"_s, T::DateTime});
    t.columns.append({u"检验日期"_s, T::DateTime});
    addTexts(t.columns, {u"检验者"_s, u"审核者"_s, u"项目名称"_s});
    addTexts(t.columns, numberedChinese(u"结果"_s));
    addTexts(t.columns, numbered(u"项目"_s));
    addTexts(t.columns, numbered(u"参考值"_s));
    addTexts(t.columns, numbered(u"提示"_s));
    addTexts(t.columns, numbered(u"单位"_s));
    addTexts(t.columns, {u"单位名称"_s, u"医院标志"_s, u"咨询信息"_s, u"医院信息"_s});
    return t;
}

int newestDeclared()
{
    int newest = byteOrderTextSince;
    for (const Table &t : sharedTables()) {
        newest = std::max(newest, t.since);
        for (const Column &c : t.columns)
            newest = std::max(newest, c.since);
        for (const Index &index : t.indexes)
            newest = std::max(newest, index.since);
    }
    return newest;
}

} // namespace

QStringList chineseNumerals()
{
    return {u"一"_s, u"二"_s, u"三"_s,   u"四"_s,   u"五"_s,   u"六"_s,   u"七"_s,  u"八"_s,
            u"九"_s, u"十"_s, u"十一"_s, u"十二"_s, u"十三"_s, u"十四"_s, u"十五"_s};
}

QStringList permissionFlags()
{
    return {u"病人信息录入"_s, u"检查申请"_s, u"报告打印"_s, u"查询报告"_s,    u"报表打印"_s,
            u"统计"_s,         u"检查标本"_s, u"检查项目"_s, u"结果方式"_s,    u"日志浏览"_s,
            u"常用结果"_s,     u"串口设置"_s, u"影像项目"_s, u"影像范本"_s,    u"个性设置"_s,
            u"医院名称"_s,     u"医院信息"_s, u"数据备份"_s, u"数据恢复"_s,    u"初始化"_s,
            u"修复数据库"_s,   u"导入"_s,     u"导出"_s,     u"修改报告"_s,    u"删除"_s,
            u"全部删除"_s,     u"重打印"_s,   u"是否审核"_s, u"是否自动审核"_s};
}

QStringList categories()
{
    return {u"放射类"_s, u"B超类"_s, u"心电图类"_s, u"检验类"_s};
}

QString categoryOfDepartment(Department department)
{
    switch (department) {
    case Department::Radiology:
        return categories().at(0);
    case Department::Ultrasound:
        return categories().at(1);
    case Department::Ecg:
        return categories().at(2);
    case Department::Laboratory:
        return categories().at(3);
    case Department::Administrator:
    case Department::General:
    case Department::Gynaecology:
    case Department::Other:
        return {};
    }
    return {};
}

QString categoryOfDepartment(const QString &department)
{
    return categoryOfDepartment(departmentOf(department));
}

const QList<Table> &sharedTables()
{
    static const QList<Table> tables = buildShared();
    return tables;
}

const Table *sharedTable(const QString &name)
{
    for (const Table &t : sharedTables()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

const Table &tempTable()
{
    static const Table table = named(buildTemp());
    return table;
}

QList<Table> backupTables()
{
    QList<Table> out;
    for (const Table &t : sharedTables()) {
        if (t.name != u"在线列表"_s && t.name != u"检测在线"_s && t.name != u"更新目录"_s &&
            t.name != versionTable())
            out.append(t);
    }
    return out;
}

int currentVersion()
{
    static const int version = newestDeclared();
    return version;
}

QString versionTable()
{
    return u"数据库版本"_s;
}

bool byteOrdered(const Table &table, const Column &column, int version)
{
    return column.type == ColumnType::Text && version >= byteOrderTextSince &&
           table.at(version).isIndexed(column.name);
}

QString columnDefinition(const Table &table, const Column &column, const Dialect &dialect,
                         int version)
{
    const QString type = dialect.columnType(column.type, byteOrdered(table, column, version));
    switch (column.type) {
    case T::Text:
        return column.name + u' ' + type + u" DEFAULT ''"_s;
    case T::YesNo:
        return column.name + u' ' + type + u" NOT NULL DEFAULT 0"_s;
    default:
        return column.name + u' ' + type;
    }
}

QString indexStatement(const Table &table, const Index &index)
{
    return u"CREATE %1INDEX %2 ON %3 (%4)%5"_s.arg(
        index.unique ? u"UNIQUE "_s : QString(), index.name, table.name,
        index.columns.join(u", "_s),
        index.where.isEmpty() ? QString() : u" WHERE "_s + index.where);
}

QStringList createStatements(const Table &table, const Dialect &dialect, int version)
{
    const Table then = table.at(version);
    QStringList cols;
    if (!then.hasAutoNumber())
        cols << hiddenRowKey() + u' ' + dialect.columnType(ColumnType::AutoNumber);
    for (const Column &c : then.columns)
        cols << columnDefinition(then, c, dialect, version);
    QStringList out;
    out << u"CREATE TABLE %1 (%2)"_s.arg(then.name, cols.join(u", "_s));
    for (const Index &index : then.indexes)
        out << indexStatement(then, index);
    return out;
}

bool anyExists(ExamDatabase &db, const QList<Table> &tables)
{
    for (const Table &t : tables) {
        if (db.tableExists(t.name))
            return true;
    }
    return false;
}

bool create(ExamDatabase &db, const QList<Table> &tables, QString *error, int version)
{
    const auto failed = [error](const DbError &why) {
        if (error)
            *error = why.message;
        return false;
    };
    Transaction transaction(db);
    if (!transaction.isActive())
        return failed(transaction.error());
    for (const Table &t : tables) {
        if (t.since > version)
            continue;
        for (const QString &sql : createStatements(t, db.dialect(), version)) {
            const SqlResult r = db.exec(sql);
            if (!r)
                return failed(r.error);
        }
        if (t.name == versionTable() && !stampVersion(db, version))
            return failed(db.lastError());
    }
    if (!transaction.commit())
        return failed(transaction.error());
    return true;
}

int storedVersion(ExamDatabase &db, bool *ok)
{
    const bool exists = db.tableExists(versionTable());
    if (ok)
        *ok = !db.lastError().isError();
    if (!exists)
        return 0;
    return db.scalar(u"SELECT max(版本) FROM "_s + versionTable(), {}, ok).toInt();
}

bool stampVersion(ExamDatabase &db, int version)
{
    Transaction transaction(db);
    return transaction.isActive() && db.exec(u"DELETE FROM "_s + versionTable()) &&
           db.exec(db.dialect().insert(versionTable(), {u"版本"_s}), {version}) &&
           transaction.commit();
}

} // namespace Schema

} // namespace exam
