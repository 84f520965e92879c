/*
 * Checks SiteTls and Provisioner::standbyPlan through the files they leave in temporary folders.
 * It covers certificates made for a list of names, matching hosts against them, the TLS mode
 * chosen for a server list, the checks on a given certificate, key and CA, and the text of the
 * standby steps. Each test uses its own QTemporaryDir as the site folder.
 */
#include "common/cipherkeys.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "provisioning/provisioning.h"
#include "provisioning/sitetls.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file shows up as a mismatch.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Demands exactly read and write for the owner and nothing else. Qt's User bits describe the
// current user, who owns these test files, so they are included in the expected set.
bool ownerOnly(const QString &path)
{
    return QFileInfo(path).permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadUser | QFileDevice::WriteUser);
}

ConnectionSettings servers(const QString &host)
{
    ConnectionSettings s;
    s.host = host;
    s.splitHostPort();
    return s;
}

} // namespace

// The database server's certificate: made by the site's CA for the names given and
// checked as libpq checks it; a given one is taken only when its parts fit together;
// the steps of a standby name the site's servers.
class TestSiteTls : public QObject
{
    Q_OBJECT
private slots:
    void init() { test::failOnWarnings(); }

    // The certificate names a DNS name, an IPv4 address and an IPv6 address. DNS names match
    // without regard to case, addresses must match exactly, and a bare parent domain is not
    // covered. A SiteTls made fresh on the same folder finds the certificate. Verify-full is
    // chosen only when every listed host is covered; one uncovered host lowers the mode to
    // verify-ca and adds a note.
    void madeCertificateNamesItsServers()
    {
        QTemporaryDir site;
        SiteTls tls(site.path());
        QVERIFY2(tls.make({u"db.example"_s, u"192.168.1.10"_s, u"fe80::1"_s}),
                 qPrintable(tls.errorString()));
        QCOMPARE(SiteTls::namesOf(readAll(tls.certificatePath())),
                 (QStringList{u"db.example"_s, u"192.168.1.10"_s, u"fe80::1"_s}));
        QVERIFY(ownerOnly(tls.keyPath()));
        QVERIFY(
            ownerOnly(QDir(site.path()).filePath(Site::certificateFolderName() + u"/ca.key"_s)));
        for (const QString &host : {u"DB.example"_s, u"192.168.1.10"_s, u"fe80::1"_s})
            QVERIFY2(tls.covers(host), qPrintable(host));
        for (const QString &host :
             {u"192.168.1.11"_s, u"other.example"_s, u"example"_s, u"fe80::2"_s})
            QVERIFY2(!tls.covers(host), qPrintable(host));
        QCOMPARE(tls.modeFor(servers(u"db.example,192.168.1.10:5433"_s)), TlsMode::VerifyFull);
        QVERIFY(tls.notes().join(u'\n').contains(u"CA"_s));
        SiteTls again(site.path());
        QCOMPARE(again.modeFor(servers(u"db.example,10.0.0.9"_s)), TlsMode::VerifyCa);
        QVERIFY2(again.notes().join(u' ').contains(u"does not name 10.0.0.9"_s),
                 qPrintable(again.notes().join(u' ')));

        // A new certificate comes from the same CA: joined workstations keep trusting it.
        const QByteArray ca = readAll(tls.caPath());
        QVERIFY(again.make({u"db2.example"_s}));
        QCOMPARE(readAll(tls.caPath()), ca);
        // A site that takes the remade certificate, key and CA from another folder finds that they
        // fit, and that the certificate names db2.example.
        TlsOptions given;
        given.certificateFile = tls.certificatePath();
        given.keyFile = tls.keyPath();
        given.caFile = tls.caPath();
        QTemporaryDir other;
        SiteTls taken(other.path());
        QVERIFY2(taken.take(given), qPrintable(taken.errorString()));
        QVERIFY(taken.covers(u"db2.example"_s));
    }

    void namesMustBeHostsOrAddresses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blank inside") << u"db 1"_s;
        QTest::newRow("underscore") << u"db_1"_s;
        QTest::newRow("Chinese") << u"数据库"_s;
        QTest::newRow("trailing dot") << u"db."_s;
    }
    // make must refuse the name, quote it in the error and write no certificate.
    void namesMustBeHostsOrAddresses()
    {
        QFETCH(QString, name);
        QTemporaryDir site;
        SiteTls tls(site.path());
        QVERIFY(!tls.make({u"db.example"_s, name}));
        QVERIFY2(tls.errorString().contains(name), qPrintable(tls.errorString()));
        QVERIFY(!QFileInfo::exists(tls.certificatePath()));
    }

    // A given certificate, key and CA are taken only when the key is the certificate's
    // and the CA signed it.
    void givenPartsMustFit_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("other key") << u"key"_s << u"does not belong"_s;
        QTest::newRow("other CA") << u"ca"_s << u"does not verify"_s;
        QTest::newRow("not PEM") << u"pem"_s << u"not a PEM"_s;
    }
    // Two sites, each with its own CA, provide the wrong key or the wrong CA for the mixed rows.
    // ca.txt is written in every row, but only the "pem" row uses it; take reads the files later,
    // so writing it after setting the options is enough.
    void givenPartsMustFit()
    {
        QFETCH(QString, fault);
        QTemporaryDir first;
        QTemporaryDir second;
        SiteTls a(first.path());
        SiteTls b(second.path());
        QVERIFY(a.make({u"db.example"_s}));
        QVERIFY(b.make({u"db.example"_s}));
        TlsOptions given;
        given.certificateFile = a.certificatePath();
        given.keyFile = fault == u"key"_s ? b.keyPath() : a.keyPath();
        given.caFile = fault == u"ca"_s ? b.caPath() : a.caPath();
        if (fault == u"pem"_s)
            given.caFile = QDir(first.path()).filePath(u"ca.txt"_s);
        QFile text(QDir(first.path()).filePath(u"ca.txt"_s));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("no certificate") > 0);
        text.close();
        QTemporaryDir site;
        SiteTls tls(site.path());
        QVERIFY(!tls.take(given));
        QFETCH(QString, message);
        QVERIFY2(tls.errorString().contains(message), qPrintable(tls.errorString()));
        QVERIFY(!QFileInfo::exists(tls.certificatePath()));
    }

    // The steps of a standby carry the site's servers, its login and its TLS.
    void standbyPlanNamesTheSite_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("TLS")
            << true
            << QStringList{u"CREATE ROLE exam_replication WITH REPLICATION LOGIN;"_s,
                           u"hostssl replication exam_replication 192.168.1.11/32 scram-sha-256"_s,
                           u"--tls-names 192.168.1.10,192.168.1.11"_s,
                           u"sslmode=verify-full sslrootcert="_s,
                           u"--host 192.168.1.10,192.168.1.11 "_s,
                           u"pg_promote()"_s}
            << QStringList{u"host replication"_s};
        QTest::newRow("TLS off")
            << false
            << QStringList{u"host replication exam_replication 192.168.1.11/32 scram-sha-256"_s,
                           u"in the clear"_s}
            << QStringList{u"sslmode"_s, u"hostssl"_s};
    }
    void standbyPlanNamesTheSite()
    {
        QFETCH(bool, tls);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, absent);
        QTemporaryDir site;
        ServerConfig config(site.path());
        QVERIFY(SiteConnection::writeSqlValues(
            config, CipherKeys::defaults(),
            {u"192.168.1.10"_s, u"EXAMSYSTEM"_s, u"exam"_s, u"pw"_s}));
        QVERIFY(SiteConnection::writeTlsMode(config, tls ? TlsMode::VerifyFull : TlsMode::Disable));
        if (tls)
            QVERIFY(SiteTls(site.path()).make({u"192.168.1.10"_s}));
        Provisioner p;
        QVERIFY2(p.standbyPlan(site.path(), u"192.168.1.11"_s), qPrintable(p.errorString()));
        const QString plan = p.notes().join(u'\n');
        for (const QString &line : lines)
            QVERIFY2(plan.contains(line), qPrintable(line + u"\n\n"_s + plan));
        for (const QString &line : absent)
            QVERIFY2(!plan.contains(line), qPrintable(line));
        QVERIFY(!plan.contains(u"pw"_s));
    }
};

QTEST_MAIN(TestSiteTls)
#include "tst_sitetls.moc"
