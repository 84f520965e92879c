#include "workstation/reports/reportwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/images/imagecapturewindow.h"
#include "workstation/reports/personalsettingswindow.h"
#include "workstation/reports/resultquerywindow.h"

using namespace Qt::StringLiterals;

namespace exam {

void registerReportWindows(WindowRegistry &registry)
{
    // 查看图片 opens the image window of the visit's request.
    ResultQueryWindow::setPictureWindowOpener(&openImageWindow);
    registry.add(u"病人结果查询与打印"_s,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new ResultQueryWindow(context, parent);
                 });
    registry.add(u"个性设置"_s,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new PersonalSettingsWindow(context, parent);
                 });
}

} // namespace exam
