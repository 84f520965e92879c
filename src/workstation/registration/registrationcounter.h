#pragma once

#include "common/examdatabase.h"
#include "workstation/registration/registrationstore.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QThread>

#include <optional>

namespace exam {

// The counters of the registration window's status bar, counted on a thread of its own
// with a connection of its own: the total counts every visit ever registered, which on
// a large database takes longer than a window may keep its operator waiting. The thread
// and its connection stay for the counter's life, so a count costs the statements alone;
// a connection that broke is opened again at the next count. One count runs at a time;
// asked again meanwhile, it counts once more afterwards for the latest request. The
// destructor waits for a running count.
class RegistrationCounter : public QObject
{
    Q_OBJECT
public:
    explicit RegistrationCounter(ConnectionSettings settings, QObject *parent = nullptr);
    ~RegistrationCounter() override;

    void count(const QString &operatorName, const QDate &day);
    bool isCounting() const { return m_counting; }

signals:
    void counted(const exam::RegistrationCounts &counts);
    void failed(const QString &error);

private:
    struct Request
    {
        QString operatorName;
        QDate day;
    };
    class Connection;
    void start(const Request &request);
    void finished(const std::optional<RegistrationCounts> &counts, const QString &error);

    QThread m_thread;
    Connection *m_connection = nullptr; // lives on m_thread, deleted there when it ends
    std::optional<Request> m_pending;
    bool m_counting = false;
};

} // namespace exam
