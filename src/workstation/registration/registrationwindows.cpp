#include "workstation/registration/registrationwindows.h"

#include "workstation/results/itemcataloguewindow.h"
#include "workstation/registration/registrationwindow.h"
#include "workstation/registration/requestwindow.h"
#include "workstation/core/windowregistry.h"

using namespace Qt::StringLiterals;

namespace exam {

void registerRegistrationWindows(WindowRegistry &registry)
{
    registry.add(u"病人信息录入"_s, [](ExamDatabase &db, QWidget *parent) -> QWidget * {
        return new RegistrationWindow(db, parent);
    });
    registry.add(u"申请检查项目"_s, [](ExamDatabase &db, QWidget *parent) -> QWidget * {
        return new RequestWindow(db, parent);
    });
    registry.add(u"检查项目"_s, [](ExamDatabase &db, QWidget *parent) -> QWidget * {
        return new ItemCatalogueWindow(db, parent);
    });
}

} // namespace exam
