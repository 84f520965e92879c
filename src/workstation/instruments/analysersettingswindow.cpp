/*
 * Edits the analysers and their test-code mappings through AnalyserStore, one analyser at a time.
 * The analyser list mirrors m_analysers row for row, and chosenName reads the current row through
 * it, so every reload goes through fillList, which shows the analyser's fields and then its
 * mapping grid by way of fillMappings. The grid mirrors m_mappings row for row in the same way,
 * and both loading a row into the inputs and removing a mapping depend on that. Store calls report
 * failure through succeeded. List and grid refills block their signals, so rebuilding them does
 * not re-enter the show handlers.
 */
#include "workstation/instruments/analysersettingswindow.h"

#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/workstationcontext.h"
#include "workstation/dictionaries/exchangeprogress.h"
#include "workstation/dictionaries/sheettransfer.h"
#include "workstation/dictionaries/spreadsheetexchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString Title = u"仪器设置"_s;
const QString Warning = u"警告："_s;

// Each control gets an object name; editable combos also take typed text outside the choices,
// which entered() reads with currentText().
QComboBox *combo(QWidget *parent, const QString &name, const QStringList &choices,
                 bool editable = false)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(editable);
    c->addItems(choices);
    return c;
}

QLineEdit *lineEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// A row of a form: the label names the field for screen readers too.
void addRow(QFormLayout *form, const QString &label, QWidget *field)
{
    field->setAccessibleName(label);
    form->addRow(label, field);
}

} // namespace

AnalyserSettingsWindow::AnalyserSettingsWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_store(context.db())
{
    // Qt::Window makes the widget a top-level window even when it has a parent.
    setWindowFlag(Qt::Window);
    setObjectName(Title);
    setWindowTitle(Title);
    buildUi();
    // A failed load only shows the store's message; the window still opens.
    succeeded(m_store.mappableItems(&m_items));
    // The item combo is filled in m_items order, and showSubItems relies on that when it indexes
    // m_items by the combo's current index.
    for (const auto &[item, subItems] : std::as_const(m_items))
        m_item->addItem(item);
    // Adding the first item already refills the sub-items through currentIndexChanged; this call
    // also covers an empty item list and leaves the sub-item combo empty.
    showSubItems();
    fillList();
    resize(1000, 600);
}

void AnalyserSettingsWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框1"_s);

    auto *analysers = new QGroupBox(u"仪器"_s, this);
    analysers->setObjectName(u"分组框仪器"_s);
    auto *listColumn = new QVBoxLayout;
    m_list = new QListWidget(analysers);
    m_list->setObjectName(u"列表仪器"_s);
    m_list->setAccessibleName(u"仪器"_s);
    listColumn->addWidget(m_list, 1);
    auto *listButtons = new QHBoxLayout;
    QPushButton *add = namedButton(analysers, u"按钮新增"_s, u"新增"_s);
    QPushButton *save = namedButton(analysers, u"按钮保存"_s, u"保存"_s);
    QPushButton *remove = namedButton(analysers, u"按钮删除"_s, u"删除"_s);
    for (QPushButton *b : {add, save, remove})
        listButtons->addWidget(b);
    listColumn->addLayout(listButtons);
    auto *analyserRow = new QHBoxLayout(analysers);
    analyserRow->addLayout(listColumn, 1);
    analyserRow->addWidget(buildAnalyserForm(), 2);
    layout->addWidget(analysers);
    layout->addWidget(buildMappings(), 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    QPushButton *close = namedButton(this, u"按钮退出"_s, u"退出"_s);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Choosing a row shows that analyser; fillList and newAnalyser block this signal and call
    // showAnalyser themselves.
    connect(m_list, &QListWidget::currentRowChanged, this, &AnalyserSettingsWindow::showAnalyser);
    connect(add, &QPushButton::clicked, this, &AnalyserSettingsWindow::newAnalyser);
    connect(save, &QPushButton::clicked, this, &AnalyserSettingsWindow::saveAnalyser);
    connect(remove, &QPushButton::clicked, this, &AnalyserSettingsWindow::removeAnalyser);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

QWidget *AnalyserSettingsWindow::buildAnalyserForm()
{
    auto *form = new QWidget(this);
    auto *columns = new QHBoxLayout(form);
    columns->setContentsMargins(0, 0, 0, 0);
    auto *left = new QFormLayout;
    auto *right = new QFormLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    m_name = lineEdit(form, u"编辑框仪器名称"_s);
    m_protocol = combo(form, u"组合框协议"_s, {u"ASTM"_s, u"HL7"_s});
    QStringList connections;
    // The connection choices come in connections() order, so a combo index is also an index into
    // connections() in showAnalyser and entered().
    for (const AnalyserConfig::Connection c : AnalyserConfig::connections())
        connections << AnalyserConfig::connectionName(c);
    m_connection = combo(form, u"组合框连接方式"_s, connections);
    // Editable, so a character set other than the four offered can be typed; entered() trims it.
    m_charset =
        combo(form, u"组合框字符集"_s, {u"GBK"_s, u"GB18030"_s, u"UTF-8"_s, u"ISO-8859-1"_s}, true);
    m_framed = new QCheckBox(u"ASTM分帧（LIS1-A）"_s, form);
    m_framed->setObjectName(u"复选框分帧"_s);
    m_enabled = new QCheckBox(u"启用"_s, form);
    m_enabled->setObjectName(u"复选框启用"_s);
    addRow(left, u"仪器名称"_s, m_name);
    addRow(left, u"协议"_s, m_protocol);
    addRow(left, u"连接方式"_s, m_connection);
    addRow(left, u"字符集"_s, m_charset);
    left->addRow(m_framed);
    left->addRow(m_enabled);

    QStringList ports;
    // COM1 to COM8 are offered, and the combo is editable for any other port name.
    for (int i = 1; i <= 8; ++i)
        ports << u"COM%1"_s.arg(i);
    m_port = combo(form, u"组合框串口"_s, ports, true);
    m_baud = combo(form, u"组合框波特率"_s,
                   {u"1200"_s, u"2400"_s, u"4800"_s, u"9600"_s, u"19200"_s, u"38400"_s, u"57600"_s,
                    u"115200"_s});
    m_dataBits = combo(form, u"组合框数据位"_s, {u"8"_s, u"7"_s, u"6"_s, u"5"_s});
    m_stopBits = combo(form, u"组合框停止位"_s, {u"1"_s, u"1.5"_s, u"2"_s});
    m_parity = combo(form, u"组合框校验"_s, {u"无"_s, u"奇"_s, u"偶"_s});
    m_host = lineEdit(form, u"编辑框主机"_s);
    m_host->setPlaceholderText(u"监听时可空：所有地址"_s);
    m_tcpPort = new QSpinBox(form);
    m_tcpPort->setObjectName(u"数值框网络端口"_s);
    m_tcpPort->setRange(0, 65535);
    addRow(right, u"串口"_s, m_port);
    addRow(right, u"波特率"_s, m_baud);
    addRow(right, u"数据位"_s, m_dataBits);
    addRow(right, u"停止位"_s, m_stopBits);
    addRow(right, u"校验"_s, m_parity);
    addRow(right, u"主机"_s, m_host);
    addRow(right, u"网络端口"_s, m_tcpPort);
    // showConnection switches these two groups on and off together.
    m_serialFields = {m_port, m_baud, m_dataBits, m_stopBits, m_parity};
    m_tcpFields = {m_host, m_tcpPort};

    // A change in either combo reopens the matching fields.
    connect(m_connection, &QComboBox::currentIndexChanged, this,
            &AnalyserSettingsWindow::showConnection);
    connect(m_protocol, &QComboBox::currentIndexChanged, this,
            &AnalyserSettingsWindow::showConnection);
    return form;
}

QWidget *AnalyserSettingsWindow::buildMappings()
{
    auto *box = new QGroupBox(u"项目对照"_s, this);
    box->setObjectName(u"分组框项目对照"_s);
    auto *layout = new QVBoxLayout(box);
    const QStringList headers{u"仪器代码"_s, u"项目名称"_s, u"子项"_s, u"系数"_s, u"单位"_s};
    m_grid = choiceGrid(box, u"表格项目对照"_s, u"项目对照"_s, headers);
    layout->addWidget(m_grid, 1);

    auto *inputs = new QHBoxLayout;
    m_code = lineEdit(box, u"编辑框仪器代码"_s);
    m_item = combo(box, u"组合框项目名称"_s, {});
    m_subItem = combo(box, u"组合框子项"_s, {});
    m_factor = lineEdit(box, u"编辑框系数"_s);
    m_unit = lineEdit(box, u"编辑框单位"_s);
    const QList<std::pair<QString, QWidget *>> fields{{u"仪器代码"_s, m_code},
                                                      {u"项目名称"_s, m_item},
                                                      {u"子项"_s, m_subItem},
                                                      {u"系数"_s, m_factor},
                                                      {u"单位"_s, m_unit}};
    for (const auto &[label, field] : fields) {
        auto *l = new QLabel(label, box);
        l->setBuddy(field);
        field->setAccessibleName(label);
        inputs->addWidget(l);
        // The item and sub-item combos get twice the stretch of the other inputs.
        inputs->addWidget(field, field == m_item || field == m_subItem ? 2 : 1);
    }
    layout->addLayout(inputs);

    auto *buttons = new QHBoxLayout;
    QPushButton *add = namedButton(box, u"按钮保存对照"_s, u"保存对照"_s);
    QPushButton *remove = namedButton(box, u"按钮删除对照"_s, u"删除对照"_s);
    QPushButton *exportButton = namedButton(box, u"按钮导出"_s, u"导出"_s);
    QPushButton *importButton = namedButton(box, u"按钮导入"_s, u"导入"_s);
    for (QPushButton *b : {add, remove, exportButton, importButton})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);
    // fillMappings enables these together, only while an analyser is chosen.
    m_mappingControls = {m_grid, m_code, m_item, m_subItem,    m_factor,
                         m_unit, add,    remove, exportButton, importButton};

    // The chosen analyser's mappings are exchanged with a workbook off this window's
    // thread; the workbook keeps the analyser's name in each row.
    m_exchange = new SpreadsheetExchange(m_ctx.db().settings(), this);
    m_exchange->setObjectName(u"电子表格交换"_s);
    auto *progress = new ExchangeProgress(m_exchange, box);
    progress->setObjectName(u"进度条导入导出"_s);
    buttons->addWidget(progress);
    // The view is built at each click, so it carries the analyser chosen at that moment; with none
    // chosen, fillMappings has already disabled both buttons.
    const auto view = [this] { return SheetView{u"仪器项目对照"_s, u"仪器名称"_s, chosenName()}; };
    connect(exportButton, &QPushButton::clicked, this, [this, view] {
        ExchangeDialogs::askExport(*m_exchange, view(), m_ctx.prompter(), this);
    });
    connect(importButton, &QPushButton::clicked, this, [this, view] {
        ExchangeDialogs::askImport(*m_exchange, view(), m_ctx.prompter(), this);
    });
    // The whole window is disabled while an exchange runs, so the chosen analyser cannot change
    // during it.
    connect(m_exchange, &SpreadsheetExchange::started, this, [this] { setEnabled(false); });
    connect(m_exchange, &SpreadsheetExchange::finished, this, [this] {
        setEnabled(true);
        ExchangeDialogs::showOutcome(m_exchange->outcome(), m_ctx.prompter(), this);
        // An import may have changed the mappings, so the grid is reloaded after either kind of
        // exchange.
        fillMappings();
    });

    connect(m_item, &QComboBox::currentIndexChanged, this, &AnalyserSettingsWindow::showSubItems);
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Rows outside m_mappings load nothing, and neither does -1 when the grid loses its
        // current cell.
        if (row < 0 || row >= m_mappings.size())
            return;
        const TestMapping &m = m_mappings.at(row);
        m_code->setText(m.code);
        // The item is set before the sub-item because a changed item index refills the sub-item
        // combo through showSubItems; an item not in the combo makes findText return -1 and leaves
        // no item chosen.
        m_item->setCurrentIndex(m_item->findText(m.item));
        // Sub-items are numbered from 1 and combo rows from 0, so sub-item 3 selects row 2, the
        // row labelled "3 …" by showSubItems.
        m_subItem->setCurrentIndex(m.subItem - 1);
        m_factor->setText(m.factor);
        m_unit->setText(m.unit);
    });
    connect(add, &QPushButton::clicked, this, &AnalyserSettingsWindow::addMapping);
    connect(remove, &QPushButton::clicked, this, &AnalyserSettingsWindow::removeMapping);
    return box;
}

bool AnalyserSettingsWindow::succeeded(bool ok)
{
    // The message always uses m_store.errorString(), so it fits only the results of m_store calls.
    if (!ok)
        m_ctx.prompter().message(this, u"操作失败：%1"_s.arg(m_store.errorString()), Warning,
                                 Prompter::Icon::Warning);
    return ok;
}

QString AnalyserSettingsWindow::chosenName() const
{
    const int row = m_list->currentRow();
    // Empty when no row is current or the row lies outside m_analysers; the name comes from
    // m_analysers rather than the list text, which may carry the （停用） suffix.
    return row >= 0 && row < m_analysers.size() ? m_analysers.at(row).name : QString();
}

void AnalyserSettingsWindow::fillList(const QString &current)
{
    // A failed load is reported and leaves an empty list rather than stale rows.
    if (!succeeded(m_store.analysers(&m_analysers)))
        m_analysers.clear();
    // Blocked so that clearing and refilling the list does not call showAnalyser for each passing
    // row; it is called once at the end instead.
    const QSignalBlocker block(m_list);
    m_list->clear();
    // The first analyser is chosen unless one is named current; after saving analyser B, B's row
    // stays chosen. With no analysers, -1 clears the form.
    int chosen = m_analysers.isEmpty() ? -1 : 0;
    for (int i = 0; i < m_analysers.size(); ++i) {
        const AnalyserConfig &a = m_analysers.at(i);
        m_list->addItem(a.enabled ? a.name : a.name + u"（停用）"_s);
        if (a.name == current)
            chosen = i;
    }
    m_list->setCurrentRow(chosen);
    showAnalyser(chosen);
}

void AnalyserSettingsWindow::showAnalyser(int row)
{
    // Rows out of range, including -1 from newAnalyser or from an empty list, show a
    // default-constructed AnalyserConfig.
    const AnalyserConfig a =
        row >= 0 && row < m_analysers.size() ? m_analysers.at(row) : AnalyserConfig{};
    m_name->setText(a.name);
    m_protocol->setCurrentText(AnalyserConfig::protocolName(a.protocol));
    // indexOf gives -1 for a connection that is not in connections(), which leaves the combo with
    // nothing chosen.
    m_connection->setCurrentIndex(int(AnalyserConfig::connections().indexOf(a.connection)));
    m_port->setCurrentText(a.port);
    m_baud->setCurrentText(QString::number(a.baudRate));
    m_dataBits->setCurrentText(QString::number(a.dataBits));
    m_stopBits->setCurrentText(a.stopBits);
    m_parity->setCurrentText(a.parity);
    m_host->setText(a.host);
    m_tcpPort->setValue(a.tcpPort);
    m_framed->setChecked(a.framed);
    m_charset->setCurrentText(a.charset);
    m_enabled->setChecked(a.enabled);
    // Called directly because the combos signal only when their index actually changes.
    showConnection();
    fillMappings();
}

// Only the fields of the chosen connection and protocol are open.
void AnalyserSettingsWindow::showConnection()
{
    // Index 0 of connections() counts as the serial line; every other connection opens host and
    // port instead.
    const bool serial = m_connection->currentIndex() == 0;
    for (QWidget *w : std::as_const(m_serialFields))
        w->setEnabled(serial);
    for (QWidget *w : std::as_const(m_tcpFields))
        w->setEnabled(!serial);
    // Framing applies only to ASTM, so the box is closed for HL7.
    m_framed->setEnabled(m_protocol->currentText() == u"ASTM"_s);
}

void AnalyserSettingsWindow::newAnalyser()
{
    {
        // With the signal blocked, clearing the row skips one showAnalyser call; the braces drop
        // the blocker at once, so later row changes reach showAnalyser again.
        const QSignalBlocker block(m_list);
        m_list->setCurrentRow(-1);
    }
    // Row -1 shows a default analyser. With no name chosen, fillMappings then empties the grid and
    // disables the mapping controls.
    showAnalyser(-1);
    m_name->setFocus();
}

AnalyserConfig AnalyserSettingsWindow::entered() const
{
    AnalyserConfig a;
    a.name = m_name->text().trimmed();
    // Any protocol text other than HL7 is stored as ASTM.
    a.protocol = m_protocol->currentText() == u"HL7"_s ? LinkSettings::Protocol::Hl7
                                                       : LinkSettings::Protocol::Astm;
    // value() gives a default Connection when no choice is made (index -1), instead of reading out
    // of range.
    a.connection = AnalyserConfig::connections().value(m_connection->currentIndex());
    a.port = m_port->currentText().trimmed();
    a.baudRate = m_baud->currentText().toInt();
    a.dataBits = m_dataBits->currentText().toInt();
    a.stopBits = m_stopBits->currentText();
    a.parity = m_parity->currentText();
    a.host = m_host->text().trimmed();
    a.tcpPort = m_tcpPort->value();
    a.framed = m_framed->isChecked();
    a.charset = m_charset->currentText().trimmed();
    a.enabled = m_enabled->isChecked();
    return a;
}

void AnalyserSettingsWindow::saveAnalyser()
{
    const AnalyserConfig a = entered();
    // After a failed save the message is shown and the form keeps what was typed.
    if (!succeeded(m_store.saveAnalyser(a)))
        return;
    // The list is refilled with the saved name, so the saved analyser stays chosen and its stored
    // fields are shown again.
    fillList(a.name);
    m_ctx.prompter().message(this, u"仪器设置已保存，examlink 在十秒内按新的设置连接。"_s, Title,
                             Prompter::Icon::Information);
}

void AnalyserSettingsWindow::removeAnalyser()
{
    const QString name = chosenName();
    if (name.isEmpty())
        return;
    // Any answer other than Yes keeps the analyser.
    if (m_ctx.prompter().message(this, u"删除仪器“%1”及其项目对照吗？"_s.arg(name), Title,
                                 Prompter::Icon::Question,
                                 Prompter::Buttons::YesNo) != Prompter::Answer::Yes)
        return;
    // After the removal the list falls back to its first analyser.
    if (succeeded(m_store.removeAnalyser(name)))
        fillList();
}

void AnalyserSettingsWindow::fillMappings()
{
    const QString name = chosenName();
    for (QWidget *w : std::as_const(m_mappingControls))
        w->setEnabled(!name.isEmpty());
    m_mappings.clear();
    // The store is asked only when an analyser is chosen; a failed load leaves the grid empty.
    if (!name.isEmpty() && !succeeded(m_store.mappings(name, &m_mappings)))
        m_mappings.clear();
    // Blocked so that resizing the grid does not load a row into the inputs while it is being
    // rebuilt.
    const QSignalBlocker block(m_grid);
    m_grid->setRowCount(int(m_mappings.size()));
    // Grid row i shows m_mappings[i], which the cell handler and removeMapping rely on.
    for (int row = 0; row < m_mappings.size(); ++row) {
        const TestMapping &m = m_mappings.at(row);
        setGridRow(m_grid, row, {m.code, m.item, QString::number(m.subItem), m.factor, m.unit});
    }
}

// The sub-items of the chosen item, by number and name.
void AnalyserSettingsWindow::showSubItems()
{
    const int item = m_item->currentIndex();
    // An index of -1, when there are no items, gives no sub-items.
    const QStringList names = item >= 0 ? m_items.at(item).second : QStringList();
    m_subItem->clear();
    for (int i = 0; i < names.size(); ++i)
        m_subItem->addItem(u"%1 %2"_s.arg(i + 1).arg(names.at(i)));
}

void AnalyserSettingsWindow::addMapping()
{
    // The mapping belongs to the chosen analyser; with no sub-item chosen, the index -1 becomes 0.
    const TestMapping m{chosenName(),
                        m_code->text().trimmed(),
                        m_item->currentText(),
                        m_subItem->currentIndex() + 1,
                        m_factor->text().trimmed(),
                        m_unit->text().trimmed()};
    // The grid is reloaded from the store, so it shows the mapping as it was stored.
    if (succeeded(m_store.setMapping(m)))
        fillMappings();
}

void AnalyserSettingsWindow::removeMapping()
{
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_mappings.size())
        return;
    const TestMapping &m = m_mappings.at(row);
    // A mapping is removed by its analyser, code and item; its sub-item, factor and unit play no
    // part.
    if (succeeded(m_store.removeMapping(m.analyser, m.code, m.item)))
        fillMappings();
}

} // namespace exam
