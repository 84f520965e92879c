#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace exam {

class WorkstationContext;

// The windows that the main window's menu entries open, keyed by the entry's caption
// ("病人信息录入", "检查项目", …). Each module of the workstation registers its own windows
// (registerRegistrationWindows, registerResultWindows, …, called from main.cpp); the main
// window asks the registry after the entry's permission test passed, hands the factory its
// context, and does nothing when no window is registered for the entry.
class WindowRegistry
{
public:
    using Factory = std::function<QWidget *(const WorkstationContext &context, QWidget *parent)>;

    void add(const QString &key, Factory factory) { m_factories.insert(key, std::move(factory)); }
    bool contains(const QString &key) const { return m_factories.contains(key); }
    Factory factory(const QString &key) const { return m_factories.value(key); }
    QStringList keys() const { return m_factories.keys(); }

private:
    QHash<QString, Factory> m_factories;
};

} // namespace exam
