#include "workstation/registration/registrationwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/registration/registrationwindow.h"
#include "workstation/registration/requestwindow.h"

using namespace Qt::StringLiterals;

namespace exam {

void registerRegistrationWindows(WindowRegistry &registry)
{
    registry.add(u"病人信息录入"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new RegistrationWindow(context, parent);
    });
    registry.add(u"申请检查项目"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new RequestWindow(context, parent);
    });
}

} // namespace exam
