#include "workstation/instruments/instrumentwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/instruments/serialprofilewindow.h"

using namespace Qt::StringLiterals;

namespace exam {

void registerInstrumentWindows(WindowRegistry &registry)
{
    registry.add(u"检验串口设置"_s,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new SerialProfileWindow(context, parent);
                 });
}

} // namespace exam
