#include "workstation/dictionaries/dictionarywindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/dictionaries/hospitalinfowindow.h"
#include "workstation/dictionaries/pricelistwindow.h"
#include "workstation/dictionaries/wordlistwindow.h"

using namespace Qt::StringLiterals;

namespace exam {

void registerDictionaryWindows(WindowRegistry &registry)
{
    const auto priceList = [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new PriceListWindow(context, parent);
    };
    registry.add(u"X光项目"_s, priceList);
    registry.add(u"B超项目"_s, priceList);
    registry.add(u"检查标本"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new WordListWindow(context, WordListForm::specimenTypes(), parent);
    });
    registry.add(u"结果方式"_s, [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new WordListWindow(context, WordListForm::resultMethods(), parent);
    });
    const auto hospital = [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new HospitalInfoWindow(context, parent);
    };
    registry.add(u"医院名称"_s, hospital);
    registry.add(u"医院信息"_s, hospital);
}

} // namespace exam
