#include "workstation/results/analyserstrip.h"

#include "common/inifile.h"
#include "ui/prompter.h"
#include "workstation/instruments/serialprofile.h"
#include "workstation/instruments/serialreceiver.h"
#include "workstation/results/resultentryparts.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace exam {

AnalyserStrip::AnalyserStrip(Prompter &prompter, QString siteDir,
                             std::array<QLabel *, 2> statusLabels, QWidget *parent)
    : QWidget(parent)
    , m_prompter(prompter)
    , m_siteDir(std::move(siteDir))
    , m_statusLabels(statusLabels)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (int p = 1; p <= 2; ++p) {
        QPushButton *write =
            ResultEntryParts::button(this, u"按钮写结果%1"_s.arg(p), u"写结果%1"_s.arg(p));
        write->hide();
        row->addWidget(write);
        connect(write, &QPushButton::clicked, this, [this, p] { this->write(p); });
        m_writeButtons[p - 1] = write;
    }
    m_loadButton = ResultEntryParts::button(this, u"按钮2"_s, u"…"_s);
    m_loadButton->setToolTip(u"从文本文件读入仪器数据"_s);
    m_loadButton->setFixedWidth(28);
    m_loadButton->hide();
    row->addWidget(m_loadButton);
    connect(m_loadButton, &QPushButton::clicked, this, &AnalyserStrip::loadTranscript);

    for (int p = 1; p <= 2; ++p) {
        QPlainTextEdit *box = ResultEntryParts::textBox(
            this, p == 1 ? u"编辑框_连续接收"_s : u"编辑框_连续接收2"_s, 2);
        box->setReadOnly(true);
        box->setMaximumHeight(box->minimumHeight());
        box->hide();
        m_receiveBoxes[p - 1] = box;
    }
}

AnalyserStrip::~AnalyserStrip() = default;

void AnalyserStrip::start()
{
    const QString configPath = QDir(m_siteDir).filePath(SerialConfig::fileName());
    const SerialConfig config = SerialConfig::load(IniFile(configPath));
    for (int p = 1; p <= 2; ++p) {
        const bool enabled = config.enabled[p - 1];
        // With IMYA a captured transcript can be replayed through port 2 even when the
        // port itself is not used.
        if (!enabled && !(p == 2 && config.imya))
            continue;
        auto receiver = std::make_unique<SerialReceiver>(p, configPath,
                                                         QDir(m_siteDir).filePath(u"串口接收"_s));
        connect(receiver.get(), &SerialReceiver::writeStateChanged, this, [this, p] { update(p); });
        connect(receiver.get(), &SerialReceiver::bytesReceived, this, [this, p] { update(p); });
        connect(receiver.get(), &SerialReceiver::statusChanged, this, [this, p] { update(p); });
        m_receivers[p - 1] = std::move(receiver);
        if (enabled)
            m_receivers[p - 1]->start();
        update(p);
    }
    if (config.imya) {
        m_loadButton->show();
        m_receiveBoxes[1]->show();
    }
}

void AnalyserStrip::update(int port)
{
    const SerialReceiver *receiver = m_receivers[port - 1].get();
    if (!receiver)
        return;
    QLabel *status = m_statusLabels[port - 1];
    if (!receiver->statusText().isEmpty()) {
        status->setText(receiver->statusText());
        status->setStyleSheet(receiver->isOpen() ? u"color: #50e050; font-weight: bold;"_s
                                                 : u"color: #ff5050; font-weight: bold;"_s);
        status->setToolTip(receiver->isOpen() ? receiver->journalError() : receiver->portError());
        status->show();
    }
    QPushButton *write = m_writeButtons[port - 1];
    const QString caption = receiver->writeCaption();
    write->setText(caption.isEmpty() ? u"写结果%1"_s.arg(port) : caption);
    write->setVisible(receiver->writeAvailable());
    m_receiveBoxes[port - 1]->setPlainText(receiver->bufferText());
}

void AnalyserStrip::write(int port)
{
    SerialReceiver *receiver = m_receivers[port - 1].get();
    if (!receiver)
        return;
    // Values written where they cannot be saved would be gone from the buffer for nothing.
    if (!m_openItem) {
        m_prompter.message(this, u"请先选择要写入结果的检验申请！"_s, u"提示"_s);
        return;
    }
    const SerialWrite written = receiver->write(*m_openItem);
    if (written.outcome != SerialWrite::Outcome::Written) {
        m_prompter.message(this, written.message, written.title);
        return;
    }
    emit valuesWritten(written.values);
    update(port);
}

void AnalyserStrip::loadTranscript()
{
    SerialReceiver *receiver = m_receivers[1].get();
    if (!receiver)
        return;
    const QString path = m_prompter.openFile(this, u"请输入欲打开的文本文件名："_s, m_siteDir,
                                             u"文本文件(*.TXT *.txt *.INI *.ini);;所有文件(*)"_s);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_prompter.message(this, u"打开文件失败！"_s, u"错误"_s, Prompter::Icon::Critical);
        return;
    }
    // The loaded text makes port 2's write button show.
    receiver->loadText(file.readAll());
}

} // namespace exam
