/*
 * The settings window of both serial ports. Each PortPanel holds one port's controls; profileOf()
 * reads a SerialProfile from them and showProfile() shows one, the configuration file fills both
 * panels at start and 保存配置 writes both back, while 写入数据库 adds one panel's profile to 串口对比表. A port
 * can be opened for a test: bytesArrived() adds what it reads to m_received and to the pending
 * buffers, and showPending(), run by a single-shot timer, moves pending text and byte lines into
 * the test panel's boxes in bounded steps. Both ports share the one received text that runTrial(),
 * loadText() and saveText() use.
 */
#include "workstation/instruments/serialprofilewindow.h"

#include "common/gbk.h"
#include "common/inifile.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/core/sessioncontext.h"
#include "workstation/instruments/serialline.h"
#include "workstation/instruments/serialprofilestore.h"
#include "workstation/instruments/serialtrial.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSerialPort>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString Hint = u"提示："_s;
// The status text of a closed port, also set when the window is destroyed.
const QString PortFailed = u"启动失败"_s;
const QString TextFilter = u"文本文件(*.TXT,*.INI) (*.TXT *.INI *.txt *.ini);;所有文件(*.*) (*)"_s;
// Received bytes reach the boxes at most this often (ms): an analyser that sends without
// pause must not keep the window busy laying out text.
constexpr int ShowInterval = 100;
// Characters of received text shown at a time: 8 KB every 100 ms is seven times what a
// 115 200 baud line carries; what a faster sender adds waits for the next steps.
constexpr qsizetype ShownPerInterval = 8192;

// Control names of port 1, and of port 2 where the pattern holds: the same name with "1".
QString nameOf(int port, const QString &portOneName)
{
    // For example "组合框端口号" stays as it is for port 1 and becomes "组合框端口号1" for port 2.
    return port == 1 ? portOneName : portOneName + u'1';
}

QComboBox *makeCombo(QWidget *parent, const QString &name, const QStringList &choices = {})
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    // Editable without inserting: typed text becomes the current text but never joins the list.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(choices);
    // No choice is selected and the text is empty until loadConfig() sets it.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    return combo;
}

QLineEdit *makeEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

void setColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

SerialProfileWindow::SerialProfileWindow(const WorkstationContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
{
    setWindowFlag(Qt::Window);
    setObjectName(u"检验串口设置"_s);
    setWindowTitle(u"检验串口设置"_s);
    // The port numbers are set before buildUi(), which names the boxes and controls by them.
    m_ports[0].port = 1;
    m_ports[1].port = 2;
    // Single-shot, and bytesArrived() starts it only when it is not running, so showPending() runs
    // at most once per interval however often bytes arrive.
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(ShowInterval);
    connect(&m_showTimer, &QTimer::timeout, this, &SerialProfileWindow::showPending);
    // The controls must exist before the lists are filled, the file's texts are shown over the
    // lists, and the sub-item names need the item the file gave.
    buildUi();
    fillLists();
    loadConfig();
    for (PortPanel &panel : m_ports)
        showSubItemNames(panel);
}

SerialProfileWindow::~SerialProfileWindow()
{
    for (PortPanel &panel : m_ports) {
        // Closing each port here stops further readyRead calls into the panel.
        panel.serial->close();
        panel.status->setText(PortFailed);
        setColour(panel.status, Qt::black);
    }
}

QString SerialProfileWindow::configPath() const
{
    return m_ctx.sitePath(SerialConfig::fileName());
}

void SerialProfileWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    addCaptionStrip(layout, this, u"图片框1"_s);

    auto *boxes = new QHBoxLayout;
    for (PortPanel &panel : m_ports) {
        buildPortPanel(panel);
        boxes->addWidget(panel.box);
    }
    layout->addLayout(boxes, 1);

    QPushButton *save = makeButton(this, u"按钮保存"_s, u"保存配置"_s);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(save);
    layout->addLayout(bottom);
    connect(save, &QPushButton::clicked, this, &SerialProfileWindow::saveConfig);

    buildTestPanel();
}

void SerialProfileWindow::buildPortPanel(PortPanel &panel)
{
    const int port = panel.port;
    const QString n = QString::number(port);
    auto *box = new QGroupBox(u"串口"_s + n, this);
    // Port 2's box is named "分组框3".
    box->setObjectName(port == 1 ? u"分组框1"_s : u"分组框3"_s);
    panel.box = box;

    panel.title = makeCombo(box, u"组合框标题"_s + n);
    panel.item = makeCombo(box, nameOf(port, u"组合框检查项目"_s));
    panel.portName = makeCombo(box, nameOf(port, u"组合框端口号"_s), SerialLine::portChoices());
    panel.baudRate =
        makeCombo(box, nameOf(port, u"组合框波特率"_s),
                  {u"110"_s, u"300"_s, u"600"_s, u"1200"_s, u"2400"_s, u"4800"_s, u"9600"_s,
                   u"14400"_s, u"19200"_s, u"38400"_s, u"56000"_s, u"57600"_s});
    panel.dataBits =
        makeCombo(box, nameOf(port, u"组合框数据位数"_s), {u"5"_s, u"6"_s, u"7"_s, u"8"_s});
    panel.stopBits = makeCombo(box, nameOf(port, u"组合框停止位数"_s), {u"1"_s, u"1.5"_s, u"2"_s});
    panel.parityCheck =
        makeCombo(box, nameOf(port, u"组合框奇偶校验"_s), {IniFile::onText(), IniFile::offText()});
    panel.parityScheme =
        makeCombo(box, nameOf(port, u"组合框奇偶校验方案"_s), {u"无"_s, u"奇"_s, u"偶"_s});
    panel.startOffset = makeCombo(box, nameOf(port, u"组合框起始位加位"_s));
    panel.valueLength = makeEdit(box, nameOf(port, u"编辑框取值位数"_s));
    panel.writeTable = makeButton(box, u"按钮写入数据库"_s + n, u"写入数据库"_s);
    panel.uniformStart = new QRadioButton(u"统一起始"_s, box);
    panel.uniformStart->setObjectName(nameOf(port, u"单选框统一起始"_s));
    panel.perItemStart = new QRadioButton(u"分项起始"_s, box);
    panel.perItemStart->setObjectName(nameOf(port, u"单选框分项起始"_s));

    auto *head = new QGridLayout;
    head->setVerticalSpacing(3);
    const auto label = [box](const QString &text) { return new QLabel(text, box); };
    head->addWidget(label(u"标题："_s), 0, 0);
    head->addWidget(panel.title, 0, 1, 1, 2);
    head->addWidget(panel.writeTable, 0, 3);
    head->addWidget(label(u"检查项目："_s), 1, 0);
    head->addWidget(panel.item, 1, 1, 1, 3);
    head->addWidget(label(u"端口号："_s), 2, 0);
    head->addWidget(panel.portName, 2, 1);
    head->addWidget(label(u"波特率："_s), 2, 2);
    head->addWidget(panel.baudRate, 2, 3);
    head->addWidget(label(u"数据位数："_s), 3, 0);
    head->addWidget(panel.dataBits, 3, 1);
    head->addWidget(label(u"停止位数："_s), 3, 2);
    head->addWidget(panel.stopBits, 3, 3);
    head->addWidget(label(u"奇偶校验："_s), 4, 0);
    head->addWidget(panel.parityCheck, 4, 1);
    head->addWidget(label(u"校验方案："_s), 4, 2);
    head->addWidget(panel.parityScheme, 4, 3);
    head->addWidget(label(u"起始位加位："_s), 5, 0);
    head->addWidget(panel.startOffset, 5, 1);
    head->addWidget(label(u"取值位数："_s), 5, 2);
    head->addWidget(panel.valueLength, 5, 3);
    head->addWidget(panel.uniformStart, 6, 1);
    head->addWidget(panel.perItemStart, 6, 3);
    head->setColumnStretch(1, 1);
    head->setColumnStretch(3, 1);

    // Sub-item k: its name, comparison key, per-item start and decimal rule.
    auto *rows = new QGridLayout;
    rows->setVerticalSpacing(2);
    rows->addWidget(label(u"对比值"_s), 0, 2, Qt::AlignCenter);
    rows->addWidget(label(u"取值起始"_s), 0, 3, Qt::AlignCenter);
    rows->addWidget(label(u"点后位数"_s), 0, 4, Qt::AlignCenter);
    const QString ab = port == 1 ? u"A"_s : u"B"_s;
    for (int k = 0; k < SerialProfile::SubItems; ++k) {
        auto *name = new QLabel(u"对比值"_s + ab + QString::number(k + 1), box);
        // Port 1's labels count up from 标签10; port 2's count down from 标签41, so its sub-item 1 is
        // 标签41 and sub-item 15 is 标签27.
        name->setObjectName(u"标签%1"_s.arg(port == 1 ? 10 + k : 41 - k));
        name->setMinimumWidth(80);
        panel.subItemLabels[k] = name;
        // Port 1 uses edits 1–15 for keys, 33–47 for starts and 48–62 for decimals; port 2 uses
        // 16–30, 63–77 and 80–94.
        panel.keys[k] = makeEdit(box, u"编辑框%1"_s.arg(port == 1 ? 1 + k : 16 + k));
        panel.starts[k] = makeEdit(box, u"编辑框%1"_s.arg(port == 1 ? 33 + k : 63 + k));
        panel.decimals[k] = makeEdit(box, u"编辑框%1"_s.arg(port == 1 ? 48 + k : 80 + k));
        panel.starts[k]->setMaximumWidth(70);
        panel.decimals[k]->setMaximumWidth(70);
        rows->addWidget(label(QString::number(k + 1)), k + 1, 0);
        rows->addWidget(name, k + 1, 1);
        rows->addWidget(panel.keys[k], k + 1, 2);
        rows->addWidget(panel.starts[k], k + 1, 3);
        rows->addWidget(panel.decimals[k], k + 1, 4);
    }
    rows->setColumnStretch(2, 1);

    panel.specimenStart = makeEdit(box, port == 1 ? u"编辑框96"_s : u"编辑框78"_s);
    panel.specimenLength = makeEdit(box, port == 1 ? u"编辑框95"_s : u"编辑框79"_s);
    panel.endCharacter = makeEdit(box, nameOf(port, u"编辑框结束符"_s));
    auto *tail = new QHBoxLayout;
    tail->addWidget(label(u"标本编号1："_s));
    tail->addWidget(panel.specimenStart);
    tail->addWidget(label(u"标本编号2："_s));
    tail->addWidget(panel.specimenLength);
    tail->addWidget(label(u"结束符："_s));
    tail->addWidget(panel.endCharacter);

    panel.enabled = new QCheckBox(u"是否启用串口%1接收数据"_s.arg(port), box);
    panel.enabled->setObjectName(u"选择框"_s + n);

    panel.testPort = makeButton(box, port == 1 ? u"按钮1"_s : u"按钮2"_s, u"测试端口"_s);
    panel.closePort = makeButton(box, port == 1 ? u"按钮3"_s : u"按钮4"_s, u"关闭端口"_s);
    panel.testReceive = makeButton(box, u"按钮测试接收数据"_s + n, u"测试接收数据"_s);
    // Enabled only while the port is open, through setPortState().
    panel.testReceive->setEnabled(false);
    panel.status = new QLabel(box);
    panel.status->setObjectName(u"标签状态"_s + n);
    panel.status->setMinimumWidth(70);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(panel.testPort);
    buttons->addWidget(panel.closePort);
    buttons->addWidget(panel.testReceive);
    buttons->addWidget(panel.status, 1);

    auto *column = new QVBoxLayout(box);
    column->setSpacing(4);
    column->addLayout(head);
    column->addLayout(rows);
    column->addLayout(tail);
    column->addWidget(panel.enabled);
    column->addLayout(buttons);
    column->addStretch();

    // Owned by the window, so it lives as long as the panel; each test open reuses it.
    panel.serial = new QSerialPort(this);
    panel.serial->setObjectName(u"端口"_s + n);

    // textActivated fires only on a choice made by the user, not on setEditText(), which is why
    // the constructor calls showSubItemNames() itself after loading.
    connect(panel.item, &QComboBox::textActivated, this,
            [this, &panel] { showSubItemNames(panel); });
    connect(panel.title, &QComboBox::textActivated, this, [this, &panel] { titleChosen(panel); });
    connect(panel.uniformStart, &QRadioButton::clicked, this,
            [this, &panel] { chooseStartMode(panel, true); });
    connect(panel.perItemStart, &QRadioButton::clicked, this,
            [this, &panel] { chooseStartMode(panel, false); });
    connect(panel.writeTable, &QPushButton::clicked, this, [this, &panel] { writeTable(panel); });
    connect(panel.testPort, &QPushButton::clicked, this, [this, &panel] { openTestPort(panel); });
    connect(panel.closePort, &QPushButton::clicked, this, [this, &panel] { closeTestPort(panel); });
    connect(panel.testReceive, &QPushButton::clicked, this,
            [this, &panel] { showTestPanel(panel); });
    connect(panel.serial, &QSerialPort::readyRead, this, [this, &panel] { bytesArrived(panel); });
    // A device that goes away (unplugged) leaves the port as 关闭端口 does.
    connect(panel.serial, &QSerialPort::errorOccurred, this,
            [this, &panel](QSerialPort::SerialPortError error) {
                // Only a resource error on an open port closes it; other errors leave the port as
                // it is.
                if (error == QSerialPort::ResourceError && panel.serial->isOpen())
                    closeTestPort(panel);
            });
}

void SerialProfileWindow::buildTestPanel()
{
    m_testPanel = new QGroupBox(u"测试"_s, this);
    m_testPanel->setObjectName(u"分组框_测试"_s);
    // Filled so that it hides the group box it is placed over.
    m_testPanel->setAutoFillBackground(true);
    QGroupBox *panel = m_testPanel;

    m_receivedBox = new QPlainTextEdit(panel);
    m_receivedBox->setObjectName(u"编辑框_测试接收数据"_s);
    m_byteLogBox = new QPlainTextEdit(panel);
    m_byteLogBox->setObjectName(u"编辑框32"_s);
    m_byteLogBox->setReadOnly(true);
    // The byte log keeps at most ByteLogLines lines, which showPending() relies on.
    m_byteLogBox->setMaximumBlockCount(ByteLogLines);
    m_byteLogBox->setMaximumWidth(130);
    m_stepLog = new QPlainTextEdit(panel);
    m_stepLog->setObjectName(u"编辑框31"_s);
    m_testKey = makeEdit(panel, u"编辑框测试对比值"_s);
    m_testStart = makeEdit(panel, u"编辑框测试起始"_s);
    m_testLength = makeEdit(panel, u"编辑框测试位数"_s);
    m_testDecimals = makeEdit(panel, u"编辑框测试加点"_s);
    m_testResult = makeEdit(panel, u"编辑框测试结果2"_s);
    QPushButton *trial = makeButton(panel, u"按钮测试计算"_s, u"测试"_s);
    QPushButton *load = makeButton(panel, u"按钮读入文本"_s, u"读入文本"_s);
    QPushButton *save = makeButton(panel, u"按钮保存文本"_s, u"保存文本"_s);
    QPushButton *close = makeButton(panel, u"按钮5"_s, u"关闭测试窗"_s);

    auto *received = new QHBoxLayout;
    received->addWidget(m_receivedBox, 1);
    received->addWidget(m_byteLogBox);
    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(u"测试对比值："_s, panel), 0, 0);
    fields->addWidget(m_testKey, 0, 1);
    fields->addWidget(new QLabel(u"取值起始"_s, panel), 0, 2);
    fields->addWidget(m_testStart, 0, 3);
    fields->addWidget(new QLabel(u"取值位数"_s, panel), 1, 0);
    fields->addWidget(m_testLength, 1, 1);
    fields->addWidget(new QLabel(u"是否加点"_s, panel), 1, 2);
    fields->addWidget(m_testDecimals, 1, 3);
    auto *result = new QHBoxLayout;
    result->addWidget(new QLabel(u"最后所需结果："_s, panel));
    result->addWidget(m_testResult, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {trial, load, save, close})
        buttons->addWidget(b);
    auto *column = new QVBoxLayout(panel);
    column->addLayout(received, 3);
    column->addLayout(fields);
    column->addWidget(m_stepLog, 2);
    column->addLayout(result);
    column->addLayout(buttons);
    m_testPanel->hide();

    // An edit by the user makes m_received the box's text plus what is still waiting to be shown;
    // m_showingReceived stops this while the window itself changes the box, since m_received
    // already holds that text then.
    connect(m_receivedBox, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showingReceived)
            m_received = m_receivedBox->toPlainText() + m_pendingText;
    });
    connect(trial, &QPushButton::clicked, this, &SerialProfileWindow::runTrial);
    connect(m_testStart, &QLineEdit::returnPressed, this, &SerialProfileWindow::runTrial);
    connect(load, &QPushButton::clicked, this, &SerialProfileWindow::loadText);
    connect(save, &QPushButton::clicked, this, &SerialProfileWindow::saveText);
    // Only hides the panel; an open port stays open and keeps receiving.
    connect(close, &QPushButton::clicked, m_testPanel, &QWidget::hide);
}

void SerialProfileWindow::fillLists()
{
    SerialProfileStore store(m_ctx.db());
    const QStringList items = store.itemNames();
    // The first error counts: titles() clears the store's error, so the item names' error is taken
    // before it runs, and the titles' error is used only when there was none.
    QString error = store.errorString();
    const QStringList titles = store.titles();
    if (error.isEmpty())
        error = store.errorString();
    for (PortPanel &panel : m_ports) {
        panel.item->addItems(items);
        panel.title->addItems(titles);
    }
    if (!error.isEmpty())
        m_ctx.prompter().message(this, error, Hint, Prompter::Icon::Warning);
}

void SerialProfileWindow::loadConfig()
{
    const SerialConfig config = SerialConfig::load(IniFile(configPath()));
    for (PortPanel &panel : m_ports) {
        const int i = panel.port - 1;
        showProfile(panel, config.ports[i]);
        panel.enabled->setChecked(config.enabled[i]);
    }
}

SerialProfile SerialProfileWindow::profileOf(const PortPanel &panel, QString *endError) const
{
    SerialProfile p;
    p.title = panel.title->currentText();
    p.item = panel.item->currentText();
    p.portName = panel.portName->currentText();
    p.baudRate = panel.baudRate->currentText();
    p.dataBits = panel.dataBits->currentText();
    p.stopBits = panel.stopBits->currentText();
    p.parityCheck = panel.parityCheck->currentText();
    p.parityScheme = panel.parityScheme->currentText();
    p.startOffset = panel.startOffset->currentText();
    p.valueLength = panel.valueLength->text();
    for (int k = 0; k < SerialProfile::SubItems; ++k) {
        p.keys[k] = panel.keys[k]->text();
        p.starts[k] = panel.starts[k]->text();
        p.decimals[k] = panel.decimals[k]->text();
    }
    p.specimenStart = panel.specimenStart->text();
    p.specimenLength = panel.specimenLength->text();
    // On a character outside GBK, endError is set and the profile keeps an empty end code.
    if (!p.setEndCharacter(panel.endCharacter->text()) && endError) {
        *endError = u"串口%1的结束符“%2”不能保存：它不是GBK字符。"_s.arg(panel.port)
                        .arg(panel.endCharacter->text());
    }
    // Neither radio button checked: the start mode stays as the file has it.
    if (panel.uniformStart->isChecked())
        p.startMode = u"1"_s;
    else if (panel.perItemStart->isChecked())
        p.startMode = u"2"_s;
    return p;
}

void SerialProfileWindow::showProfile(PortPanel &panel, const SerialProfile &p)
{
    // setEditText() changes only the shown text, so a value not in the list is shown as it is.
    panel.title->setEditText(p.title);
    panel.item->setEditText(p.item);
    panel.portName->setEditText(p.portName);
    panel.baudRate->setEditText(p.baudRate);
    panel.dataBits->setEditText(p.dataBits);
    panel.stopBits->setEditText(p.stopBits);
    panel.parityCheck->setEditText(p.parityCheck);
    panel.parityScheme->setEditText(p.parityScheme);
    panel.startOffset->setEditText(p.startOffset);
    panel.valueLength->setText(p.valueLength);
    for (int k = 0; k < SerialProfile::SubItems; ++k) {
        panel.keys[k]->setText(p.keys[k]);
        panel.starts[k]->setText(p.starts[k]);
        panel.decimals[k]->setText(p.decimals[k]);
    }
    panel.specimenStart->setText(p.specimenStart);
    panel.specimenLength->setText(p.specimenLength);
    panel.endCharacter->setText(p.endCharacter());
    // Checked as loaded, without what a click on the button does.
    if (p.uniformStart())
        panel.uniformStart->setChecked(true);
    else if (p.perItemStart())
        panel.perItemStart->setChecked(true);
}

void SerialProfileWindow::showSubItemNames(PortPanel &panel)
{
    SerialProfileStore store(m_ctx.db());
    // names.value() gives empty text for any sub-item the lookup did not return.
    const QStringList names = store.subItemNames(panel.item->currentText());
    for (int k = 0; k < SerialProfile::SubItems; ++k)
        panel.subItemLabels[k]->setText(names.value(k));
}

void SerialProfileWindow::chooseStartMode(PortPanel &panel, bool uniform)
{
    // The uniform start offset can be edited only in uniform mode, the per-item starts only in
    // per-item mode.
    panel.uniformStart->setChecked(uniform);
    panel.perItemStart->setChecked(!uniform);
    panel.startOffset->setEnabled(uniform);
    for (QLineEdit *start : panel.starts)
        start->setEnabled(!uniform);
}

void SerialProfileWindow::titleChosen(PortPanel &panel)
{
    SerialProfileStore store(m_ctx.db());
    // Starts from what the panel shows, so only the columns applyTitle() takes are replaced.
    SerialProfile p = profileOf(panel);
    // A title with no row changes nothing and shows no message; only a failed query is reported.
    if (!store.applyTitle(panel.title->currentText(), p)) {
        if (!store.errorString().isEmpty())
            m_ctx.prompter().message(this, store.errorString(), Hint, Prompter::Icon::Warning);
        return;
    }
    // The item, the uniform start offset and the value length stay as shown.
    for (int k = 0; k < SerialProfile::SubItems; ++k) {
        panel.keys[k]->setText(p.keys[k]);
        panel.starts[k]->setText(p.starts[k]);
        panel.decimals[k]->setText(p.decimals[k]);
    }
    panel.specimenStart->setText(p.specimenStart);
    panel.specimenLength->setText(p.specimenLength);
    panel.endCharacter->setText(p.endCharacter());
    // Sets the buttons and which edits are enabled; applyTableRow() leaves the start mode "1" or
    // "2", so one of the two modes is always chosen.
    chooseStartMode(panel, p.uniformStart());
}

void SerialProfileWindow::writeTable(PortPanel &panel)
{
    QString endError;
    // A refused end character stops the write before the database is used.
    const SerialProfile p = profileOf(panel, &endError);
    if (!endError.isEmpty()) {
        m_ctx.prompter().message(this, endError, Hint, Prompter::Icon::Warning);
        return;
    }
    SerialProfileStore store(m_ctx.db());
    switch (store.write(p)) {
    case SerialProfileStore::WriteResult::TitleExists:
        m_ctx.prompter().message(this, u"已有记录了"_s, Hint);
        return;
    case SerialProfileStore::WriteResult::Failed:
        m_ctx.prompter().message(this, u"写入数据库失败！\n"_s + store.errorString(), Hint,
                                 Prompter::Icon::Warning);
        return;
    case SerialProfileStore::WriteResult::Written:
        break;
    }
    panel.writeTable->setEnabled(false);
    // The new profile can be chosen at once on either port.
    for (PortPanel &other : m_ports) {
        // Added to each title list that does not hold it yet, so neither list gets a duplicate.
        if (other.title->findText(p.title) < 0)
            other.title->addItem(p.title);
    }
    m_ctx.prompter().message(this, u"写入成功！"_s, Hint);
}

void SerialProfileWindow::saveConfig()
{
    SerialConfig config;
    // Stops at the first panel with a refused end character, before anything is written to the
    // file.
    for (const PortPanel &panel : m_ports) {
        QString endError;
        config.ports[panel.port - 1] = profileOf(panel, &endError);
        config.enabled[panel.port - 1] = panel.enabled->isChecked();
        if (!endError.isEmpty()) {
            m_ctx.prompter().message(this, endError, Hint, Prompter::Icon::Warning);
            return;
        }
    }
    IniFile ini(configPath());
    QString error;
    if (!config.save(ini, &error)) {
        m_ctx.prompter().message(this, u"保存配置失败！\n"_s + error, Hint,
                                 Prompter::Icon::Warning);
        return;
    }
    m_ctx.prompter().message(this, u"保存成功！"_s, Hint);
    // The window closes only after a successful save.
    close();
}

void SerialProfileWindow::openTestPort(PortPanel &panel)
{
    // Closing first resets the byte log and the status, so each test starts afresh; when opening
    // fails the panel stays in the closed state.
    closeTestPort(panel);
    QString error;
    if (SerialLine::open(*panel.serial, profileOf(panel), &error)) {
        setPortState(panel, true);
        return;
    }
    // The detailed reason goes only into the status tooltip; the message is the same for every
    // failure.
    panel.status->setToolTip(error);
    m_ctx.prompter().message(this, u"端口启动失败,请查看本电脑是否有此端口!"_s,
                             m_ctx.session().productTitle);
}

void SerialProfileWindow::closeTestPort(PortPanel &panel)
{
    panel.serial->close();
    m_byteLog.reset(panel.port);
    setPortState(panel, false);
}

void SerialProfileWindow::setPortState(PortPanel &panel, bool open)
{
    panel.status->setText(open ? u"启动成功！"_s : PortFailed);
    // While open the tooltip shows the device the name maps to, e.g. "/dev/ttyS0" for "COM1".
    panel.status->setToolTip(open ? SerialLine::deviceFor(panel.portName->currentText())
                                  : QString());
    setColour(panel.status, open ? Qt::red : Qt::black);
    panel.testReceive->setEnabled(open);
    panel.testPort->setEnabled(!open);
}

void SerialProfileWindow::bytesArrived(PortPanel &panel)
{
    const QByteArray bytes = panel.serial->readAll();
    if (bytes.isEmpty())
        return;
    const SerialByteLog::Received received = m_byteLog.receive(panel.port, bytes);
    // m_received takes the text at once, so a trial sees every byte read so far; the boxes get it
    // only when the timer runs.
    m_received += received.text;
    m_pendingText += received.text;
    // Set only for the first batch since the last showPending(), so pending byte i is numbered
    // m_pendingFirst + i.
    if (m_pendingBytes.isEmpty())
        m_pendingFirst = received.first;
    m_pendingBytes += bytes;
    if (!m_showTimer.isActive())
        m_showTimer.start();
}

void SerialProfileWindow::showPending()
{
    if (!m_pendingText.isEmpty()) {
        // A line end stays whole: "\r" and "\n" shown apart would be two line breaks.
        qsizetype size = qMin(m_pendingText.size(), ShownPerInterval);
        if (size < m_pendingText.size() && m_pendingText.at(size - 1) == u'\r')
            ++size;
        m_showingReceived = true;
        appendText(m_receivedBox, m_pendingText.left(size));
        m_showingReceived = false;
        m_pendingText.remove(0, size);
        // Restarts the timer only for text that is left; the byte lines below are all shown in
        // this step.
        if (!m_pendingText.isEmpty())
            m_showTimer.start();
    }
    // Only the lines the log keeps are made.
    const qsizetype keep = qMin<qsizetype>(m_pendingBytes.size(), ByteLogLines);
    const qsizetype from = m_pendingBytes.size() - keep;
    QString lines;
    lines.reserve(keep * 12);
    for (qsizetype i = from; i < m_pendingBytes.size(); ++i)
        lines += SerialByteLog::line(m_pendingFirst + i, m_pendingBytes.at(i));
    if (keep == ByteLogLines) {
        m_byteLogBox->setPlainText(lines);
        m_byteLogBox->verticalScrollBar()->setValue(m_byteLogBox->verticalScrollBar()->maximum());
    } else {
        appendText(m_byteLogBox, lines);
    }
    m_pendingBytes.clear();
}

void SerialProfileWindow::showTestPanel(const PortPanel &panel)
{
    // Over the other port's group box, so that the port's own settings stay in view.
    const QWidget *other = m_ports[panel.port == 1 ? 1 : 0].box;
    // 450 pixels high, at the other box's top-left corner and as wide as it.
    m_testPanel->setGeometry(QRect(other->geometry().topLeft(), QSize(other->width(), 450)));
    m_testPanel->show();
    m_testPanel->raise();
}

void SerialProfileWindow::runTrial()
{
    // The trial takes the uniform start offset and the value length of port 2's panel.
    const PortPanel &two = m_ports[1];
    const SerialTrial trial =
        SerialTrial::run(m_received, m_testKey->text(), m_testStart->text(), m_testLength->text(),
                         two.startOffset->currentText(), two.valueLength->text());
    // The steps are appended to the log; the result field changes only when the trial gives a
    // result, otherwise the earlier one stays.
    appendText(m_stepLog, trial.log);
    if (trial.result)
        m_testResult->setText(*trial.result);
}

void SerialProfileWindow::loadText()
{
    const QString path = m_ctx.prompter().openFile(this, u"请输入欲打开的文本文件名："_s,
                                                   m_ctx.siteDir(), TextFilter);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_ctx.prompter().message(this, u"打开文件失败！"_s, u"错误"_s, Prompter::Icon::Critical);
        return;
    }
    // The file is read as GBK and replaces the received text, dropping any text still waiting to
    // be shown.
    setReceivedText(Gbk::decode(file.readAll()));
}

void SerialProfileWindow::saveText()
{
    const QString path = m_ctx.prompter().saveFile(this, u"请输入欲保存到的文本文件名："_s,
                                                   m_ctx.siteDir(), TextFilter, u"txt"_s);
    if (path.isEmpty())
        return;
    // QSaveFile replaces the file only on commit(), so a failed or short write leaves an existing
    // file as it was.
    QSaveFile file(path);
    // Saves the whole received text, including what has not yet been shown.
    const QByteArray bytes = Gbk::encode(m_received);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        m_ctx.prompter().message(this, u"保存文件失败！"_s, u"错误"_s, Prompter::Icon::Critical);
}

void SerialProfileWindow::setReceivedText(const QString &text)
{
    m_received = text;
    // Dropped so that no earlier received text is added after the loaded text.
    m_pendingText.clear();
    m_showingReceived = true;
    m_receivedBox->setPlainText(text);
    m_showingReceived = false;
}

} // namespace exam
