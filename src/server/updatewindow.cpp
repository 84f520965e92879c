/*
 * Lets the operator manage 更新目录: list its files in a grid, upload a new one, delete, compare with
 * the site's own copy, or save a copy elsewhere. Listing and deleting use the window's connection,
 * opened by start(). Uploading, comparing and downloading go through run() on the UpdateJob's own
 * connection. While that runs, the band and form are disabled and a busy bar shows until the job's
 * done callback restores them. Adding is a sequence: 新增 enables 选择, choosing enables 上传/保存, and a
 * finished upload calls setIdle() to return to the start.
 */
#include "server/updatewindow.h"

#include "common/site.h"
#include "ui/prompter.h"
#include "ui/windowparts.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace exam {

UpdateWindow::UpdateWindow(const ConnectionSettings &settings, const ServerConfig &config,
                           Prompter &prompter, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_config(config)
    , m_prompter(prompter)
    , m_job(settings, Site::dir())
{
    build();
    // Leaves only 新增 enabled in the add sequence; the other band buttons are not touched by
    // setIdle().
    setIdle();
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::build()
{
    setObjectName(u"上传更新窗口"_s);
    setWindowTitle(u"岚川rezavizi"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const HeaderBand band = addHeaderBand(layout, this, u"上传更新"_s);
    m_band = band.band;
    band.row->addStretch();
    const auto button = [&band](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, band.band);
        b->setObjectName(name);
        b->setMinimumWidth(80);
        band.row->addWidget(b);
        return b;
    };
    m_compareButton = button(u"按钮对比"_s, u"对比"_s);
    m_addButton = button(u"按钮新增"_s, u"新增"_s);
    m_deleteButton = button(u"按钮删除"_s, u"删除"_s);
    m_uploadButton = button(u"按钮_上传"_s, u"上传/保存"_s);
    m_downloadButton = button(u"按钮下载"_s, u"下载"_s);

    auto *label = new QLabel(u"选择文件："_s, this);
    label->setObjectName(u"标签1"_s);
    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setObjectName(u"编辑框1"_s);
    label->setBuddy(m_fileEdit);
    m_chooseButton = new QPushButton(u"选择"_s, this);
    m_chooseButton->setObjectName(u"按钮选择文件"_s);
    m_chooseButton->setMinimumWidth(80);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(label);
    fileRow->addWidget(m_fileEdit, 1);
    fileRow->addWidget(m_chooseButton);

    // Four columns hold a running number from 1 (not 编号), the name and the two stored times;
    // refreshList() fills them from m_rows in that order.
    m_grid = new QTableWidget(0, 4, this);
    m_grid->setObjectName(u"高级表格更新目录"_s);
    m_grid->setHorizontalHeaderLabels({u"序号"_s, u"文件名"_s, u"修改日期"_s, u"上传日期"_s});
    const int widths[] = {30, 300, 100, 100};
    for (int i = 0; i < 4; ++i)
        m_grid->setColumnWidth(i, widths[i]);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    setUpChoiceGrid(m_grid);

    m_form = new QWidget(this);
    auto *body = new QVBoxLayout(m_form);
    body->setContentsMargins(20, 12, 20, 20);
    body->addLayout(fileRow);
    body->addWidget(m_grid, 1);
    layout->addWidget(m_form, 1);

    m_progressRow = new QWidget(this);
    m_progressText = new QLabel(m_progressRow);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setObjectName(u"进度条"_s);
    // Busy: the file is read and stored in one piece.
    m_progress->setRange(0, 0);
    auto *progressRow = new QHBoxLayout(m_progressRow);
    progressRow->setContentsMargins(20, 0, 20, 12);
    progressRow->addWidget(m_progressText);
    progressRow->addWidget(m_progress, 1);
    m_progressRow->hide();
    layout->addWidget(m_progressRow);
    resize(601, 337);
    // Sizes settle before the window exists, not after it is shown.
    layout->activate();

    connect(m_addButton, &QPushButton::clicked, this, &UpdateWindow::add);
    connect(m_chooseButton, &QPushButton::clicked, this, &UpdateWindow::chooseFile);
    connect(m_uploadButton, &QPushButton::clicked, this, &UpdateWindow::upload);
    connect(m_deleteButton, &QPushButton::clicked, this, &UpdateWindow::removeCurrent);
    connect(m_compareButton, &QPushButton::clicked, this, &UpdateWindow::compareCurrent);
    connect(m_downloadButton, &QPushButton::clicked, this, &UpdateWindow::downloadCurrent);
}

bool UpdateWindow::start()
{
    // Until this succeeds, m_store stays null and refreshList() does nothing.
    if (!m_db.open(m_settings)) {
        m_prompter.message(this, u"没有连接SQL数据库"_s, u"警告"_s);
        return false;
    }
    m_store = std::make_unique<UpdateStore>(m_db, Site::dir());
    refreshList();
    return true;
}

void UpdateWindow::setIdle()
{
    m_addButton->setEnabled(true);
    m_chooseButton->setEnabled(false);
    m_uploadButton->setEnabled(false);
}

void UpdateWindow::setBusy(const QString &text)
{
    // An empty text means idle: the band and form are enabled and the progress row is hidden. Any
    // other text disables both and shows that text beside the busy bar.
    m_band->setEnabled(text.isEmpty());
    m_form->setEnabled(text.isEmpty());
    m_progressText->setText(text);
    m_progress->setAccessibleName(text);
    m_progressRow->setVisible(!text.isEmpty());
}

void UpdateWindow::run(const QString &text, UpdateJob::Work work, UpdateJob::Done done)
{
    // When another job is still running, start() returns false; the window is left as it is and
    // neither callback runs.
    const bool started = m_job.start(
        std::move(work), [this, done = std::move(done)](const UpdateJob::Outcome &outcome) {
            // The controls are re-enabled before the caller's callback, so what that callback
            // sets, such as setIdle(), is not undone. A deferred close follows only after the
            // outcome was shown.
            setBusy(QString());
            done(outcome);
            if (m_closeWhenDone) {
                m_closeWhenDone = false;
                QDialog::reject();
            }
        });
    if (started)
        setBusy(text);
}

void UpdateWindow::reject()
{
    // Closing during a job only sets the flag; the job's done callback closes the window after
    // handling the outcome.
    if (m_job.isRunning()) {
        m_closeWhenDone = true;
        return;
    }
    QDialog::reject();
}

void UpdateWindow::refreshList()
{
    if (!m_store)
        return;
    // Rebuilds the whole grid from the database. m_rows keeps the same order, so current() can
    // index it by grid row.
    m_rows = m_store->list();
    m_grid->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const StoredUpdate &u = m_rows.at(r);
        const QStringList texts{QString::number(r + 1), u.name, u.modified, u.uploaded};
        for (int c = 0; c < texts.size(); ++c)
            m_grid->setItem(r, c, new QTableWidgetItem(texts.at(c)));
    }
}

const StoredUpdate *UpdateWindow::current() const
{
    const int row = m_grid->currentRow();
    // Null when no row is current or the row lies beyond m_rows.
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

void UpdateWindow::add()
{
    m_chooseButton->setEnabled(true);
    m_addButton->setEnabled(false);
}

void UpdateWindow::chooseFile()
{
    // The all-files filter with ASCII parentheses: the file dialog reads its pattern from
    // between them.
    const QString path = m_prompter.openFile(this, u"请选择："_s, Site::dir(), u"全部文件(*.*)"_s);
    // A cancelled dialog keeps the previous text, and the edit can also be typed into; upload()
    // checks only that it is not empty.
    if (!path.isEmpty())
        m_fileEdit->setText(QDir::toNativeSeparators(path));
    m_uploadButton->setEnabled(true);
    m_chooseButton->setEnabled(false);
}

void UpdateWindow::upload()
{
    if (m_fileEdit->text().isEmpty()) {
        m_prompter.message(this, u"文件选择框不能为空！请选择："_s, u"警告："_s);
        return;
    }
    const QString path = QDir::fromNativeSeparators(m_fileEdit->text());
    // The limit is taken from the configuration when the upload starts. Path and limit are
    // captured by value because the work runs on the job's thread.
    const qint64 limit = UpdateStore::sizeLimit(m_config);
    run(
        u"正在上传 %1…"_s.arg(QFileInfo(path).fileName()),
        [path, limit](UpdateStore &store) {
            UpdateJob::Outcome outcome;
            outcome.ok = store.upload(path, limit);
            outcome.error = store.errorString();
            return outcome;
        },
        [this](const UpdateJob::Outcome &outcome) {
            if (!outcome.ok)
                m_prompter.message(this, outcome.error, u"警告："_s);
            // The list is refreshed whether or not the upload succeeded, and the add sequence
            // returns to its start.
            refreshList();
            setIdle();
        });
}

void UpdateWindow::removeCurrent()
{
    const StoredUpdate *update = current();
    if (!update)
        return;
    // Runs on the window's thread over m_db, not through the job, and then reloads the grid.
    m_store->remove(*update);
    refreshList();
}

void UpdateWindow::showFailure(const QString &reason)
{
    m_prompter.message(this, u"qwert\n"_s + reason, u"QQ"_s);
}

void UpdateWindow::compareCurrent()
{
    const StoredUpdate *update = current();
    if (!update)
        return;
    run(
        u"正在对比 %1…"_s.arg(update->name),
        [update = *update](UpdateStore &store) {
            UpdateJob::Outcome outcome;
            outcome.compare = store.compare(update);
            outcome.error = store.errorString();
            // Missing, NotNewer and Written all count as success. Only NotNewer brings a message;
            // Missing and Written finish silently.
            outcome.ok = outcome.compare != UpdateStore::Compare::Refused &&
                         outcome.compare != UpdateStore::Compare::Failed;
            return outcome;
        },
        [this](const UpdateJob::Outcome &outcome) {
            if (!outcome.ok)
                showFailure(outcome.error);
            else if (outcome.compare == UpdateStore::Compare::NotNewer)
                m_prompter.message(this, u"BB"_s, QString());
        });
}

void UpdateWindow::downloadCurrent()
{
    const StoredUpdate *update = current();
    if (!update)
        return;
    const QString target =
        m_prompter.saveFile(this, u"请选择保存的位置："_s,
                            QDir(QDir::homePath()).filePath(update->name), u"全部文件(*.*)"_s);
    if (target.isEmpty())
        return;
    run(
        u"正在下载 %1…"_s.arg(update->name),
        [update = *update, target](UpdateStore &store) {
            UpdateJob::Outcome outcome;
            outcome.ok = store.download(update, target);
            outcome.error = store.errorString();
            return outcome;
        },
        [this](const UpdateJob::Outcome &outcome) {
            if (!outcome.ok)
                showFailure(outcome.error);
        });
}

} // namespace exam
