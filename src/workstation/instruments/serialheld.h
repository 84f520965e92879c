#pragma once

#include "workstation/instruments/serialjournal.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace exam {

// A message received before the window opened and never written into result fields.
struct HeldMessage
{
    SerialJournal::Position position; // of its first byte
    QDateTime arrived;                // when its last byte arrived; invalid when unknown
    QByteArray bytes;
};

// The messages a port's journal held when the window opened. They are never offered as if
// just received: the window shows how many there are and when they arrived, and the
// operator takes them one at a time, after a look, or sets them all aside. They stay in
// their file until then, so a window closed meanwhile offers them again; the journal's day
// files keep their bytes either way.
//
// The file holds a line "yyyyMMdd offset msecs base64" a message: its journal position,
// its arrival time (-1 when unknown) and its bytes.
class SerialHeldMessages
{
public:
    explicit SerialHeldMessages(QString path);

    bool load();
    // Adds the messages after the last one held (a journal position is held once, as the
    // positions grow with the journal) and stores the file.
    bool add(const QList<HeldMessage> &messages);
    const QList<HeldMessage> &messages() const { return m_messages; }
    // The oldest message was taken, or all were set aside: the file is stored.
    bool removeFirst();
    bool clear();

    QString errorString() const { return m_error; }

private:
    bool store();

    QString m_path;
    QList<HeldMessage> m_messages;
    QString m_error;
};

} // namespace exam
