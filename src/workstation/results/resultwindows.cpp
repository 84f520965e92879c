#include "workstation/results/resultwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/results/itemcataloguewindow.h"

using namespace Qt::StringLiterals;

namespace exam {

void registerResultWindows(WindowRegistry &registry)
{
    registry.add(u"检查项目"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new ItemCatalogueWindow(context, parent);
    });
}

} // namespace exam
