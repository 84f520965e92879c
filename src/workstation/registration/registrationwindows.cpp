/*
 * Makes both registration windows available to the main window by menu key. Each entry is a
 * factory that builds a fresh window for the given context and parent.
 */
#include "workstation/registration/registrationwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/registration/registrationwindow.h"
#include "workstation/registration/requestwindow.h"

namespace exam {

void registerRegistrationWindows(WindowRegistry &registry)
{
    registry.add(MenuKey::Registration,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new RegistrationWindow(context, parent);
                 });
    registry.add(MenuKey::Request,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new RequestWindow(context, parent);
                 });
}

} // namespace exam
