#pragma once

#include "workstation/core/mainmenu.h"

#include <QMap>

#include <functional>

class QWidget;

namespace exam {

class WorkstationContext;

// The windows that the main window's menu entries open, keyed by the entry
// (MenuKey::Registration, MenuKey::Catalogue, …). Each module of the workstation registers
// its own windows (registerRegistrationWindows, registerResultWindows, …, called from
// main.cpp); the main window asks the registry after the entry's permission test passed, hands the
// factory its context, and does nothing when no window is registered for the entry.
class WindowRegistry
{
public:
    using Factory = std::function<QWidget *(const WorkstationContext &context, QWidget *parent)>;

    void add(MenuKey key, Factory factory) { m_factories.insert(key, std::move(factory)); }
    bool contains(MenuKey key) const { return m_factories.contains(key); }
    Factory factory(MenuKey key) const { return m_factories.value(key); }

private:
    QMap<MenuKey, Factory> m_factories;
};

} // namespace exam
