/*
 * Keeps a port's held messages in a list and mirrors each change into a text file, one line per
 * message. load rebuilds the list from the file. add, removeFirst and clear change the list and
 * then rewrite the whole file through store. When store fails the list has already changed but the
 * file has not, and errorString says why.
 */
#include "workstation/instruments/serialheld.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString DayFormat = u"yyyyMMdd"_s;

} // namespace

SerialHeldMessages::SerialHeldMessages(QString path)
    : m_path(std::move(path))
{
}

bool SerialHeldMessages::load()
{
    m_messages.clear();
    m_error.clear();
    QFile file(m_path);
    // A missing file is an empty list, not an error.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"不能读取 %1"_s.arg(m_path);
        return false;
    }
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
        // Lines without exactly four space-separated fields are skipped, and so are messages whose
        // bytes decode to nothing.
        if (parts.size() != 4)
            continue;
        HeldMessage message;
        message.position = {QDate::fromString(QString::fromLatin1(parts.at(0)), DayFormat),
                            parts.at(1).toLongLong()};
        const qint64 arrived = parts.at(2).toLongLong();
        // -1 stands for an unknown arrival and leaves arrived invalid.
        if (arrived >= 0)
            message.arrived = QDateTime::fromMSecsSinceEpoch(arrived);
        message.bytes = QByteArray::fromBase64(parts.at(3));
        if (!message.bytes.isEmpty())
            m_messages << message;
    }
    return true;
}

bool SerialHeldMessages::add(const QList<HeldMessage> &messages)
{
    bool added = false;
    for (const HeldMessage &message : messages) {
        // Only a position greater than the last one held is kept, so repeated or older positions
        // are dropped and the list stays in ascending order.
        if (m_messages.isEmpty() || m_messages.last().position < message.position) {
            m_messages << message;
            added = true;
        }
    }
    // When nothing was added the file is not rewritten and the call succeeds.
    return !added || store();
}

bool SerialHeldMessages::removeFirst()
{
    if (m_messages.isEmpty())
        return true;
    m_messages.removeFirst();
    return store();
}

bool SerialHeldMessages::clear()
{
    m_messages.clear();
    return store();
}

bool SerialHeldMessages::store()
{
    // QSaveFile replaces the old file only on commit, so a failed write leaves the previous
    // contents in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = u"不能写入 %1"_s.arg(m_path);
        return false;
    }
    for (const HeldMessage &m : std::as_const(m_messages)) {
        file.write(m.position.day.toString(DayFormat).toLatin1() + ' ' +
                   QByteArray::number(m.position.offset) + ' ' +
                   QByteArray::number(m.arrived.isValid() ? m.arrived.toMSecsSinceEpoch() : -1) +
                   ' ' + m.bytes.toBase64() + '\n');
    }
    if (!file.commit()) {
        m_error = u"不能写入 %1"_s.arg(m_path);
        return false;
    }
    // What analysers sent is patient data: the owner's only.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace exam
