// The steps that give a site's PostgreSQL database a streaming standby (docs/standby.md
// tells the whole way; these are the lines with the site's own names and addresses).

#include "provisioning/provisioning.h"

#include "common/cipherkeys.h"
#include "common/site.h"
#include "common/siteconfig.h"
#include "provisioning/sitetls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// Role and slot names used in every printed command. kStandbyCa is where step 2 puts the CA on the
// standby; the conninfo's sslrootcert points there.
constexpr auto kRole = "exam_replication";
constexpr auto kSlot = "exam_standby";
constexpr auto kStandbyCa = "/var/lib/postgresql/exam-ca.crt";

// The address column of a pg_hba.conf line for one machine.
QString hbaAddress(const QString &host)
{
    const QHostAddress address(host);
    if (address.isNull())
        return host;
    return address.toString() +
           (address.protocol() == QAbstractSocket::IPv6Protocol ? u"/128"_s : u"/32"_s);
}

} // namespace

// Only prints instructions into m_notes; nothing on either machine is changed. The site needs its
// server ini and keys file and a PostgreSQL engine, or fail reports what is missing.
bool Provisioner::standbyPlan(const QString &siteDir, const QString &standbyHost,
                              const QString &primaryHost)
{
    m_error.clear();
    m_notes.clear();
    const QString site = QDir(siteDir).absolutePath();
    if (!QFileInfo::exists(QDir(site).filePath(Site::serverIniName())))
        return fail(u"%1 has no %2; run examsetup init first"_s.arg(site, Site::serverIniName()));
    QString error;
    const CipherKeys keys = CipherKeys::fromFile(QDir(site).filePath(Site::keysIniName()), &error);
    if (!error.isEmpty())
        return fail(error);
    const ServerConfig server(site);
    ConnectionSettings settings = SiteConnection::server(server, keys);
    if (settings.engine != Engine::PostgreSql)
        return fail(
            u"the site %1 keeps its database in a SQLite file; a standby needs PostgreSQL"_s.arg(
                site));

    // --host replaces the site's server list; splitHostPort separates a port given with it.
    if (!primaryHost.isEmpty()) {
        settings.host = primaryHost;
        settings.splitHostPort();
    }
    const QList<ConnectionSettings::Server> servers = settings.servers();
    if (servers.isEmpty())
        return fail(u"the site names no server; give the primary's address with --host"_s);
    // The first server counts as the primary. A loopback or localhost one is replaced by
    // networkAddress(), because the standby has to reach it over the network; an empty result
    // means no usable address.
    ConnectionSettings::Server primary = servers.first();
    if (QHostAddress(primary.host).isLoopback() || primary.host == u"localhost"_s)
        primary.host = networkAddress();
    if (primary.host.isEmpty())
        return fail(
            u"the site reaches its server by a loopback address; give the primary's address with --host"_s);
    // The standby takes the primary's port. The given host must yield exactly one server, so a
    // comma-separated list is refused.
    ConnectionSettings standbySettings;
    standbySettings.host = standbyHost;
    standbySettings.port = primary.port;
    const QList<ConnectionSettings::Server> standbys = standbySettings.servers();
    if (standbys.size() != 1)
        return fail(u"standby-plan needs the address of one standby (--standby-host ADDRESS)"_s);
    const ConnectionSettings::Server standby = standbys.first();
    ConnectionSettings primaryOnly;
    primaryOnly.host = primary.host;
    primaryOnly.port = primary.port;
    // Primary first, then standby, in the server-setting form that step 4 gives to the programs.
    ConnectionSettings both;
    both.host = primaryOnly.serverText() + u',' + standbySettings.serverText();

    // hostssl lines admit only TLS connections, so the pg_hba line follows the site's TLS mode.
    const bool tls = SiteConnection::tlsMode(server) != TlsMode::Disable;
    const QString hba = tls ? u"hostssl"_s : u"host"_s;
    const SiteTls certificates(site);
    const QString role = QString::fromLatin1(kRole);
    const QString slot = QString::fromLatin1(kSlot);
    QString conninfo = u"host=%1 port=%2 user=%3"_s.arg(primary.host).arg(primary.port).arg(role);
    // verify-full when the site certificate names the primary's host, else verify-ca, the same
    // choice modeFor makes for the programs.
    if (tls)
        conninfo += u" sslmode=%1 sslrootcert=%2"_s.arg(
            certificates.covers(primary.host) ? u"verify-full"_s : u"verify-ca"_s,
            QString::fromLatin1(kStandbyCa));
    const QString siteArg = u"'"_s + site + u"'"_s;

    QStringList &out = m_notes;
    out << u"A streaming standby of the site's database: primary %1, standby %2."_s.arg(
               primary.host, standby.host)
        << u"docs/standby.md tells the whole way; these are the steps with this site's names."_s
        << QString() << u"1. On the primary, as PostgreSQL's superuser (sudo -u postgres psql):"_s
        << u"     CREATE ROLE %1 WITH REPLICATION LOGIN;"_s.arg(role)
        << u"     \\password %1"_s.arg(role)
        << u"     SELECT pg_create_physical_replication_slot('%1');"_s.arg(slot)
        << u"   Add to its pg_hba.conf, then SELECT pg_reload_conf();"_s
        << u"     %1 replication %2 %3 scram-sha-256"_s.arg(hba, role, hbaAddress(standby.host))
        << u"   The standby needs the primary's pg_hba.conf lines for %1 (and this replication line"_s
               .arg(settings.user)
        << u"   with the primary's address, for the way back); Debian keeps pg_hba.conf outside the"_s
        << u"   data folder, where pg_basebackup does not copy it."_s << QString();
    if (tls) {
        out << u"2. TLS: the standby presents the primary's certificate, which pg_basebackup copies."_s;
        if (!certificates.covers(standby.host)) {
            QStringList names = SiteTls::namesOf([&] {
                QFile file(certificates.certificatePath());
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }());
            names << primary.host << standby.host;
            names.removeDuplicates();
            out << u"   It does not name the standby yet; first, here:"_s
                << u"     examsetup certificate --site %1 --tls-names %2"_s.arg(siteArg,
                                                                                names.join(u','));
        }
        out << u"   Copy the site's CA certificate %1 to the standby as %2 (owner postgres)."_s.arg(
                   certificates.caPath(), QString::fromLatin1(kStandbyCa))
            << QString();
    } else {
        out << u"2. TLS is off for this site: the standby's copy of the data crosses the network in the clear."_s
            << QString();
    }
    // The standby's data folder is emptied and cloned from the primary with -R and the slot from
    // step 1, so it starts as a standby that streams from the primary.
    out << u"3. On the standby (PostgreSQL of the same major version, its cluster made and running):"_s
        << u"     dir=$(sudo -u postgres psql -Atc 'SHOW data_directory')"_s
        << u"     sudo systemctl stop postgresql"_s
        << u"     sudo -u postgres sh -c \"rm -rf '$dir'/*\""_s
        << u"     sudo -u postgres pg_basebackup -d '%1' -D \"$dir\" -R -X stream -S %2 -P"_s.arg(
               conninfo, slot)
        << u"     sudo systemctl start postgresql"_s
        << u"   On the primary, SELECT client_addr, state FROM pg_stat_replication; shows it streaming."_s
        << QString()
        << u"4. Both programs try the servers in turn and use the one that accepts writes. Their server"_s
        << u"   setting becomes %1: in examserver's SQL settings window and each workstation's"_s
               .arg(both.serverText())
        << u"   connection settings, or by a new join file (then examsetup join --force on each workstation):"_s
        << u"     examsetup export-join --site %1 --host %2 --output exam-join.ini"_s.arg(
               siteArg, both.serverText())
        << QString()
        << u"5. When the primary is lost, on the standby: sudo -u postgres psql -c 'SELECT pg_promote()'"_s
        << u"   The programs carry on with it by themselves. The old primary must not start as a primary"_s
        << u"   again: make it the new standby (step 3 the other way round)."_s;
    return true;
}

} // namespace exam
