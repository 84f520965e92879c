#pragma once

#include "common/cipherkeys.h"
#include "common/examdatabase.h"
#include "common/passwordhash.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "common/textcipher.h"
#include "schema/schema.h"
#include "support/installedprompter.h"
#include "support/testsupport.h"
#include "ui/prompter.h"
#include "workstation/core/sessioncontext.h"

#include <QTest>

namespace exam::test {

// A site folder whose "vozod.ini" reaches the scratch database, with the schema (made
// here unless the scratch database came with the shared tables), the heartbeat row of a
// running server and no operators.
inline void prepareSite(const QString &siteDir, ExamDatabase &db,
                        const ConnectionSettings &settings)
{
    using namespace Qt::StringLiterals;
    Site::setDir(siteDir);
    SessionContext::instance() = SessionContext{};
    WorkstationConfig ini(siteDir);
    if (settings.engine == Engine::Sqlite) {
        ini.write(SiteConnection::fileModeSection(), SiteConnection::fileModeKey(),
                  SiteConnection::fileModeValue());
        ini.write(u"ertr"_s, u"szgmc"_s,
                  TextCipher::encode(settings.file, CipherKeys::defaults().databaseFile));
    } else {
        test::writeServerSettings(ini, settings, CipherKeys::forSite());
    }
    ini.write(u"ertr"_s, u"lqwr"_s, u"医技检查管理系统"_s);
    ini.write(u"ertr"_s, u"thsg"_s, u"V1.0"_s);
    QString error;
    if (!db.tableExists(u"检测在线"_s))
        QVERIFY2(Schema::create(db, Schema::sharedTables(), &error), qPrintable(error));
    QVERIFY(db.exec(u"INSERT INTO 检测在线(ID, AA, BB) VALUES(1, '', '')"_s).ok);
}

// An operator row with the given flags set and every other flag clear.
inline void addOperator(ExamDatabase &db, const QString &name, const QString &password,
                        const QString &department, const QStringList &flags)
{
    using namespace Qt::StringLiterals;
    QStringList columns{u"操作员"_s, u"密码"_s, u"所属科室"_s};
    QVariantList values{name, PasswordHash::hash(password), department};
    QStringList marks{u"?"_s, u"?"_s, u"?"_s};
    for (const QString &flag : Schema::permissionFlags()) {
        columns << flag;
        values << flags.contains(flag);
        marks << u"?"_s;
    }
    const SqlResult r = db.exec(
        u"INSERT INTO 权限表(%1) VALUES(%2)"_s.arg(columns.join(u','), marks.join(u',')), values);
    QVERIFY2(r.ok, qPrintable(r.error.message));
}

inline qlonglong count(ExamDatabase &db, const QString &sql, const QVariantList &values = {})
{
    return db.scalar(sql, values).toLongLong();
}

} // namespace exam::test
