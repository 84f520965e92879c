/*
 * Maps the main window's menu keys to factories that build the result-related windows from the
 * workstation context. Only the result entry window gets extra wiring: image capture is turned on,
 * and its capture request opens the image window for that patient and item. Both template keys
 * share a single factory.
 */
#include "workstation/results/resultwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/images/imagecapturewindow.h"
#include "workstation/results/commonresultswindow.h"
#include "workstation/results/itemcataloguewindow.h"
#include "workstation/results/resultentrywindow.h"
#include "workstation/results/reviewwindow.h"
#include "workstation/results/templateeditorwindow.h"

namespace exam {

void registerResultWindows(WindowRegistry &registry)
{
    // Each factory receives the context and the parent at the moment the entry is opened, and
    // returns the new window.
    registry.add(MenuKey::Catalogue,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new ItemCatalogueWindow(context, parent);
                 });
    registry.add(
        MenuKey::ResultEntry, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
            // Image capture is enabled here because this factory also handles the capture request.
            auto *window = new ResultEntryWindow(context, parent);
            window->setImageCaptureAvailable(true);
            // The result entry window is the receiver, so the connection ends when that window is
            // destroyed. The context is captured by value for later requests.
            QObject::connect(window, &ResultEntryWindow::imageCaptureRequested, window,
                             [context, window](const QString &patientNumber, const QString &item) {
                                 openImageWindow(context, {patientNumber, item}, window);
                             });
            return window;
        });
    registry.add(MenuKey::Review,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new ReviewWindow(context, parent);
                 });
    registry.add(MenuKey::CommonResults,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new CommonResultsWindow(context, parent);
                 });
    // Both entries edit the operator's own department's template.
    for (const MenuKey entry : {MenuKey::RadiologyTemplate, MenuKey::UltrasoundTemplate}) {
        registry.add(entry, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
            return new TemplateEditorWindow(context, parent);
        });
    }
}

} // namespace exam
