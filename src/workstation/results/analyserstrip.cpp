/*
 * Builds, for the two serial ports, a write button, an arrival label, a receive box and a row of
 * held messages, all hidden until start() reads the port configuration and creates a receiver per
 * port. Port numbers run from 1, and every array is indexed by port - 1. Received bytes flow from
 * the receiver's bytesReceived into m_unshown, and a single-shot timer decodes and appends them to
 * the receive box. A write checks the specimen and the open item, then asks the receiver to write
 * or take a held message. It emits the values, shows the arrival time and refreshes the port's
 * display through update().
 */
#include "workstation/results/analyserstrip.h"

#include "common/gbk.h"
#include "common/inifile.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"
#include "workstation/instruments/serialprofile.h"
#include "workstation/instruments/serialreceiver.h"
#include "workstation/results/resultentryparts.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
    // Single-shot: the first bytes after a quiet spell start the timer, and later bytes within the
    // same interval only join m_unshown. The box is therefore redrawn at most once per
    // ShowInterval.
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(ShowInterval);
    connect(&m_showTimer, &QTimer::timeout, this, &AnalyserStrip::showReceived);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (int p = 1; p <= 2; ++p) {
        QPushButton *write =
            ResultEntryParts::button(this, u"按钮写结果%1"_s.arg(p), u"写结果%1"_s.arg(p));
        write->hide();
        row->addWidget(write);
        // this->write is needed because the local pointer named write hides the member function
        // inside the lambda.
        connect(write, &QPushButton::clicked, this, [this, p] { this->write(p, false); });
        m_writeButtons[p - 1] = write;
    }
    for (int p = 1; p <= 2; ++p) {
        QLabel *arrival = new QLabel(this);
        arrival->setObjectName(u"标签接收时间%1"_s.arg(p));
        arrival->hide();
        row->addWidget(arrival);
        m_arrivalLabels[p - 1] = arrival;
    }
    m_loadButton = ResultEntryParts::button(this, u"按钮2"_s, u"…"_s);
    m_loadButton->setToolTip(u"从文本文件读入仪器数据"_s);
    m_loadButton->setFixedWidth(28);
    m_loadButton->hide();
    row->addWidget(m_loadButton);
    connect(m_loadButton, &QPushButton::clicked, this, &AnalyserStrip::loadTranscript);

    // The receive boxes and held rows are not added to this widget's layout. The panel places them
    // through receiveBox() and heldRow().
    for (int p = 1; p <= 2; ++p) {
        QPlainTextEdit *box = ResultEntryParts::textBox(
            this, p == 1 ? u"编辑框_连续接收"_s : u"编辑框_连续接收2"_s, 2);
        box->setReadOnly(true);
        box->setMaximumHeight(box->minimumHeight());
        box->hide();
        m_receiveBoxes[p - 1] = box;

        HeldRow &held = m_heldRows[p - 1];
        held.row = new QWidget(this);
        auto *layout = new QHBoxLayout(held.row);
        layout->setContentsMargins(0, 0, 0, 0);
        held.label = new QLabel(held.row);
        held.label->setObjectName(u"标签之前接收%1"_s.arg(p));
        held.first = ResultEntryParts::lineEdit(held.row, u"编辑框之前接收%1"_s.arg(p), true);
        held.first->setAccessibleName(u"之前收到的第一条数据"_s);
        held.label->setBuddy(held.first);
        QPushButton *take =
            ResultEntryParts::button(held.row, u"按钮取用之前接收%1"_s.arg(p), u"取用"_s);
        QPushButton *aside =
            ResultEntryParts::button(held.row, u"按钮搁置之前接收%1"_s.arg(p), u"全部搁置"_s);
        layout->addWidget(held.label);
        layout->addWidget(held.first, 1);
        layout->addWidget(take);
        layout->addWidget(aside);
        connect(take, &QPushButton::clicked, this, [this, p] { write(p, true); });
        connect(aside, &QPushButton::clicked, this, [this, p] { setHeldAside(p); });
        held.row->hide();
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
        // Both a change of write state and a change of status redraw the port's status, write
        // button and held row.
        connect(receiver.get(), &SerialReceiver::writeStateChanged, this, [this, p] { update(p); });
        connect(receiver.get(), &SerialReceiver::bytesReceived, this,
                [this, p](const QByteArray &bytes) { received(p, bytes); });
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
    // An empty status text leaves the label as it was, neither cleared nor hidden.
    if (!receiver->statusText().isEmpty()) {
        status->setText(receiver->statusText());
        // Green when the port is open, red otherwise. The tooltip shows the journal error when the
        // port is open, and the port error when it is not.
        status->setStyleSheet(receiver->isOpen() ? u"color: #50e050; font-weight: bold;"_s
                                                 : u"color: #ff5050; font-weight: bold;"_s);
        status->setToolTip(receiver->isOpen() ? receiver->journalError() : receiver->portError());
        status->show();
    }
    QPushButton *write = m_writeButtons[port - 1];
    const QString caption = receiver->writeCaption();
    write->setText(caption.isEmpty() ? u"写结果%1"_s.arg(port) : caption);
    write->setVisible(receiver->writeAvailable());
    // updateHeld() uses the receiver without a null check. It relies on this call coming after the
    // check above.
    updateHeld(port);
}

void AnalyserStrip::received(int port, const QByteArray &bytes)
{
    m_unshown[port - 1] += bytes;
    if (!m_showTimer.isActive())
        m_showTimer.start();
}

void AnalyserStrip::showReceived()
{
    for (int p = 1; p <= 2; ++p) {
        QByteArray &unshown = m_unshown[p - 1];
        if (unshown.isEmpty())
            continue;
        // Each port keeps its own stateful GBK decoder, so a two-byte character split across two
        // chunks is completed when its second byte arrives.
        appendText(m_receiveBoxes[p - 1], m_decoders[p - 1].decode(unshown));
        unshown.clear();
    }
}

void AnalyserStrip::showBuffer(int port)
{
    // The whole buffer text replaces the box, so pending bytes are dropped and the decoder reset.
    // Otherwise they would be shown twice or joined to a half character.
    m_unshown[port - 1].clear();
    m_decoders[port - 1].resetState();
    m_receiveBoxes[port - 1]->setPlainText(m_receivers[port - 1]->bufferText());
}

void AnalyserStrip::updateHeld(int port)
{
    const QList<HeldMessage> &held = m_receivers[port - 1]->heldMessages();
    const HeldRow &row = m_heldRows[port - 1];
    row.row->setVisible(!held.isEmpty());
    if (held.isEmpty())
        return;
    const QDateTime arrived = held.first().arrived;
    // For example, three held messages on port 1 read "串口1之前收到 3 条，第一条收到于 …". An invalid arrival
    // time shows （时间不明）.
    row.label->setText(u"串口%1之前收到 %2 条，第一条收到于 %3："_s.arg(port)
                           .arg(held.size())
                           .arg(arrived.isValid() ? arrived.toString(u"yyyy-MM-dd HH:mm:ss"_s)
                                                  : u"（时间不明）"_s));
    // Only the first held message is shown, GBK-decoded and trimmed. The cursor goes to the start
    // so a long message shows its beginning.
    row.first->setText(Gbk::decode(held.first().bytes).trimmed());
    row.first->setCursorPosition(0);
}

void AnalyserStrip::write(int port, bool held)
{
    SerialReceiver *receiver = m_receivers[port - 1].get();
    if (!receiver)
        return;
    // A message that names its specimen goes to that specimen's request or nowhere.
    const SerialProfile profile = receiver->profile();
    QString specimen;
    // The check uses the message a write would take: the first held one for 取用, otherwise the
    // first in the buffer. When there is no such message, no number is checked and the write goes
    // on.
    if (profile.hasSpecimenPosition()) {
        const QList<HeldMessage> &before = receiver->heldMessages();
        const QByteArray message = held ? (before.isEmpty() ? QByteArray() : before.first().bytes)
                                        : receiver->buffer().firstMessage();
        if (!message.isEmpty()) {
            specimen = SerialParser::specimenNumber(message, profile);
            // Without a check set, the write stops here without any message.
            if (!m_specimenCheck || !m_specimenCheck(specimen))
                return;
        }
    }
    // Values written where they cannot be saved would be gone from the buffer for nothing.
    if (!m_openItem) {
        m_prompter.message(this, m_lockedText, u"提示"_s);
        return;
    }
    const SerialWrite written =
        held ? receiver->takeHeld(*m_openItem) : receiver->write(*m_openItem);
    // Any outcome other than Written shows the receiver's own message and title, and the strip
    // changes nothing.
    if (written.outcome != SerialWrite::Outcome::Written) {
        m_prompter.message(this, written.message, written.title);
        return;
    }
    emit valuesWritten(written.values);
    QLabel *arrival = m_arrivalLabels[port - 1];
    const QString time = written.arrived.isValid()
                             ? written.arrived.toString(u"yyyy-MM-dd HH:mm:ss"_s)
                             : u"（时间不明）"_s;
    // arg(specimen, time) fills %2 and %3 in one pass, so a % sign in the specimen number is not
    // substituted again.
    arrival->setText(specimen.isEmpty()
                         ? u"串口%1写入的数据收到于 %2"_s.arg(port).arg(time)
                         : u"串口%1写入标本 %2 的数据，收到于 %3"_s.arg(port).arg(specimen, time));
    arrival->show();
    // Taking a held message leaves the receive buffer as it was, so the box is reloaded only after
    // a buffer write.
    if (!held)
        showBuffer(port);
    // Refreshes the caption and the button, and the held row, so a taken message leaves the count.
    update(port);
}

void AnalyserStrip::setHeldAside(int port)
{
    SerialReceiver *receiver = m_receivers[port - 1].get();
    if (!receiver)
        return;
    const QString question =
        u"之前收到的 %1 条数据将不再写入结果（接收记录中仍保留）。是否全部搁置？"_s.arg(
            receiver->heldMessages().size());
    // Any answer other than Ok leaves the held messages as they are.
    if (m_prompter.message(this, question, u"提示"_s, Prompter::Icon::Question,
                           Prompter::Buttons::OkCancel) != Prompter::Answer::Ok)
        return;
    receiver->setHeldAside();
    update(port);
}

void AnalyserStrip::loadTranscript()
{
    // Transcripts always go to port 2, index 1.
    SerialReceiver *receiver = m_receivers[1].get();
    if (!receiver)
        return;
    const QString path = m_prompter.openFile(this, u"请输入欲打开的文本文件名："_s, m_siteDir,
                                             u"文本文件(*.TXT *.txt *.INI *.ini);;所有文件(*)"_s);
    if (path.isEmpty())
        return;
    // Only a failure to open the file is reported. The whole content is passed on as bytes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_prompter.message(this, u"打开文件失败！"_s, u"错误"_s, Prompter::Icon::Critical);
        return;
    }
    // The loaded text makes port 2's write button show.
    receiver->loadText(file.readAll());
}

} // namespace exam
