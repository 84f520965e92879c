#pragma once

#include "common/examdatabase.h"
#include "workstation/registration/registrationstore.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QThread;

namespace exam {

// The counters of the registration window's status bar, counted on a thread of its own
// with a connection of its own: the total counts every visit ever registered, which on
// a large database takes longer than a window may keep its operator waiting. One count
// runs at a time; asked again meanwhile, it counts once more afterwards for the latest
// request. The destructor waits for a running count.
class RegistrationCounter : public QObject
{
    Q_OBJECT
public:
    explicit RegistrationCounter(ConnectionSettings settings, QObject *parent = nullptr);
    ~RegistrationCounter() override;

    void count(const QString &operatorName, const QDate &day);
    bool isCounting() const { return m_thread != nullptr; }

signals:
    void counted(const exam::RegistrationCounts &counts);
    void failed(const QString &error);

private:
    struct Request
    {
        QString operatorName;
        QDate day;
    };
    void start(const Request &request);
    void finished();

    ConnectionSettings m_settings;
    std::unique_ptr<QThread> m_thread;
    std::optional<Request> m_pending;
};

} // namespace exam
