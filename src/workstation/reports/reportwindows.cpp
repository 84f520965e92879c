/*
 * Hooks the report windows into the window registry. It first installs the image-window opener
 * that the result query window's 查看图片 button calls. It then maps each of the two menu keys to a
 * factory that builds a new window from the given context and parent.
 */
#include "workstation/reports/reportwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/images/imagecapturewindow.h"
#include "workstation/reports/personalsettingswindow.h"
#include "workstation/reports/resultquerywindow.h"

namespace exam {

void registerReportWindows(WindowRegistry &registry)
{
    // 查看图片 opens the image window of the visit's request.
    ResultQueryWindow::setPictureWindowOpener(&openImageWindow);
    registry.add(MenuKey::ResultQuery,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new ResultQueryWindow(context, parent);
                 });
    registry.add(MenuKey::PersonalSettings,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new PersonalSettingsWindow(context, parent);
                 });
}

} // namespace exam
