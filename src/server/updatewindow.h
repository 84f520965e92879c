#pragma once

#include "common/examdatabase.h"
#include "common/siteconfig.h"
#include "server/updatejob.h"
#include "server/updatestore.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace exam {

class Prompter;

// The update distribution window ("上传更新"): stores files of the site in 更新目录, lists
// them, deletes them, writes a newer stored copy over the site's own (对比) and saves a
// stored copy where the user chooses (下载). It has a connection of its own; 上传, 对比
// and 下载 run as an UpdateJob beside a progress bar, the window's controls disabled, so
// that the window's thread (and the server's heartbeat on it) never waits for a file.
class UpdateWindow : public QDialog
{
    Q_OBJECT
public:
    UpdateWindow(const ConnectionSettings &settings, const ServerConfig &config, Prompter &prompter,
                 QWidget *parent = nullptr);
    ~UpdateWindow() override;

    // Connects and lists. On failure shows "没有连接SQL数据库" and returns false; the
    // window is then not to be shown.
    bool start();

    void add();
    void chooseFile();
    void upload();
    void removeCurrent();
    void compareCurrent();
    void downloadCurrent();
    void refreshList();
    // While a file operation runs the window stays open and closes once it is done.
    void reject() override;

    QList<StoredUpdate> rows() const { return m_rows; }

private:
    void build();
    void setIdle();
    // Runs the work as the window's job: progress shown and controls disabled meanwhile,
    // then done on the window's thread.
    void run(const QString &text, UpdateJob::Work work, UpdateJob::Done done);
    void setBusy(const QString &text);
    const StoredUpdate *current() const;
    void showFailure(const QString &reason);

    ConnectionSettings m_settings;
    ServerConfig m_config;
    Prompter &m_prompter;
    ExamDatabase m_db;
    std::unique_ptr<UpdateStore> m_store;
    QList<StoredUpdate> m_rows;

    QPushButton *m_compareButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_uploadButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_chooseButton = nullptr;
    QLineEdit *m_fileEdit = nullptr;
    QTableWidget *m_grid = nullptr;
    QWidget *m_band = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_progressRow = nullptr;
    QLabel *m_progressText = nullptr;
    QProgressBar *m_progress = nullptr;
    bool m_closeWhenDone = false;
    // Last, so that it is gone (its work finished) before anything else of the window.
    UpdateJob m_job;
};

} // namespace exam
