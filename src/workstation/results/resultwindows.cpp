#include "workstation/results/resultwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/images/imagecapturewindow.h"
#include "workstation/results/commonresultswindow.h"
#include "workstation/results/itemcataloguewindow.h"
#include "workstation/results/resultentrywindow.h"
#include "workstation/results/templateeditorwindow.h"

using namespace Qt::StringLiterals;

namespace exam {

void registerResultWindows(WindowRegistry &registry)
{
    registry.add(u"检查项目"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new ItemCatalogueWindow(context, parent);
    });
    registry.add(u"检查结果录入与打印"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        auto *window = new ResultEntryWindow(context, parent);
        window->setImageCaptureAvailable(true);
        QObject::connect(window, &ResultEntryWindow::imageCaptureRequested, window,
                         [context, window](const QString &patientNumber, const QString &item) {
                             openImageWindow(context, {patientNumber, item}, window);
                         });
        return window;
    });
    registry.add(u"常用结果值"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new CommonResultsWindow(context, parent);
    });
    // Both entries edit the operator's own department's template.
    for (const QString &entry : {u"X光影像范本"_s, u"B超影像范本"_s}) {
        registry.add(entry, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
            return new TemplateEditorWindow(context, parent);
        });
    }
}

} // namespace exam
