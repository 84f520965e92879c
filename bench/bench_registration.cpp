// Times the registration and request windows on a large PostgreSQL database filled by
// "examsetup scale": opening the registration window as the administrator, saving a
// registration, and opening the request window. Needs EXAM_TEST_PG_PORT (and
// EXAM_TEST_PG_HOST, EXAM_TEST_PG_USER, EXAM_TEST_PG_PASSWORD as needed).
// Usage: bench_registration [visits]   (default 100000)

#include "benchsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "provisioning/provisioning.h"
#include "workstation/registration/registrationwindow.h"
#include "workstation/registration/requestwindow.h"
#include "workstation/core/sessioncontext.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace exam;
using exam::bench::print;

namespace {

template<typename T>
T *child(QWidget &w, const QString &name)
{
    return w.findChild<T *>(name);
}

void choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Milliseconds of each of `runs` runs of `step`.
template<typename Step>
QList<double> timeRuns(int runs, Step step)
{
    QList<double> out;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        out << timer.nsecsElapsed() / 1e6;
    }
    return out;
}

void report(const QString &label, QList<double> ms)
{
    const double first = ms.first();
    std::sort(ms.begin(), ms.end());
    print(u"%1: first %2 ms, median %3 ms, max %4 ms (%5 runs)"_s.arg(label)
              .arg(first, 0, 'f', 1)
              .arg(ms.at(ms.size() / 2), 0, 'f', 1)
              .arg(ms.last(), 0, 'f', 1)
              .arg(ms.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 visits = 100000;
    if (argc > 1)
        visits = QString::fromLocal8Bit(argv[1]).toLongLong();
    const int port = qEnvironmentVariableIntValue("EXAM_TEST_PG_PORT");
    if (port <= 0 || visits <= 0) {
        print(u"usage: EXAM_TEST_PG_PORT=port bench_registration [visits]"_s);
        return 2;
    }

    QTemporaryDir tmp;
    SiteOptions options =
        bench::postgresSite(u"exam_bench_reg_%1"_s.arg(QCoreApplication::applicationPid()));
    options.siteDir = tmp.filePath(u"site"_s);
    options.adminPassword = u"bench"_s;

    int status = 0;
    {
        Provisioner provisioner;
        QElapsedTimer fill;
        fill.start();
        if (!provisioner.init(options) || !provisioner.demo(options.siteDir)
            || !provisioner.scale(options.siteDir, visits)) {
            print(u"filling failed: "_s + provisioner.errorString());
            return 1;
        }
        print(u"filled %1 visits, %2 requests in %3 s"_s.arg(provisioner.lastScale().visits)
                  .arg(provisioner.lastScale().requests)
                  .arg(fill.elapsed() / 1000.0, 0, 'f', 1));

        ExamDatabase db;
        ConnectionSettings settings;
        settings.engine = Engine::PostgreSql;
        settings.host = options.host;
        settings.port = options.port;
        settings.user = options.user;
        settings.password = options.password;
        settings.database = options.database;
        if (!db.open(settings)) {
            print(u"connection failed: "_s + db.lastError().message);
            return 1;
        }
        db.exec(u"ANALYZE"_s);
        SessionContext &session = SessionContext::instance();
        session.operatorName = Provisioner::adminName();
        session.department = Provisioner::adminDepartment();
        ScriptedPrompter prompter;
        constexpr int runs = 7;

        test::ContextFixture adminContext(db);
        report(u"open registration window (administrator)"_s, timeRuns(runs, [&] {
                   RegistrationWindow w(adminContext);
                   w.show();
                   QCoreApplication::processEvents();
               }));

        RegistrationWindow w(adminContext);
        w.show();
        QCoreApplication::processEvents();
        int saved = 0;
        const QList<double> saves = timeRuns(runs, [&] {
            child<QPushButton>(w, u"按钮申请新增"_s)->click();
            choose(child<QComboBox>(w, u"组合框申请病人类别"_s), 0);
            child<QLineEdit>(w, u"编辑框申请病人姓名"_s)->setText(u"测试"_s);
            choose(child<QComboBox>(w, u"组合框申请性别"_s), 0);
            child<QLineEdit>(w, u"编辑框申请年龄"_s)->setText(u"40"_s);
            choose(child<QComboBox>(w, u"组合框申请送检科室"_s), 0);
            choose(child<QComboBox>(w, u"组合框申请送检医生"_s), 0);
            child<QLineEdit>(w, u"编辑框申请诊断"_s)->setText(u"发热"_s);
            child<QPlainTextEdit>(w, u"编辑框申请临床症状"_s)->setPlainText(u"咳嗽"_s);
            child<QPushButton>(w, u"按钮申请保存"_s)->click();
            QCoreApplication::processEvents();
            saved += prompter.lastText() == u"保存成功！"_s ? 1 : 0;
        });
        report(u"new + save a registration (administrator's grid refilled)"_s, saves);
        if (saved != runs) {
            print(u"saving failed: "_s + prompter.lastText());
            status = 1;
        }

        report(u"open request window (administrator)"_s, timeRuns(runs, [&] {
                   RequestWindow r(adminContext);
                   r.show();
                   QCoreApplication::processEvents();
               }));

        session.operatorName = Provisioner::demoOperators().value(0).first;
        test::ContextFixture operatorContext(db);
        report(u"open registration window (%1)"_s.arg(session.operatorName), timeRuns(runs, [&] {
                   RegistrationWindow o(operatorContext);
                   o.show();
                   QCoreApplication::processEvents();
               }));
    }

    ExamDatabase admin;
    ConnectionSettings maintenance;
    maintenance.engine = Engine::PostgreSql;
    maintenance.host = options.host;
    maintenance.port = options.port;
    maintenance.user = options.user;
    maintenance.password = options.password;
    maintenance.database = u"postgres"_s;
    if (admin.open(maintenance))
        admin.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(options.database));
    return status;
}
