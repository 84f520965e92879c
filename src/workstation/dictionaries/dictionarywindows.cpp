/*
 * Registers factories that create the dictionary windows for their menu keys in the registry the
 * main window asks.
 */
#include "workstation/dictionaries/dictionarywindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/dictionaries/hospitalinfowindow.h"
#include "workstation/dictionaries/pricelistwindow.h"
#include "workstation/dictionaries/wordlistwindow.h"

namespace exam {

void registerDictionaryWindows(WindowRegistry &registry)
{
    // One factory serves both keys, so X光项目 and B超项目 each open a PriceListWindow with the same
    // context.
    const auto priceList = [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new PriceListWindow(context, parent);
    };
    registry.add(MenuKey::RadiologyItems, priceList);
    registry.add(MenuKey::UltrasoundItems, priceList);
    // Both word lists use WordListWindow and differ only in the WordListForm description passed
    // in.
    registry.add(MenuKey::Specimens,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new WordListWindow(context, WordListForm::specimenTypes(), parent);
                 });
    registry.add(MenuKey::ResultMethods,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new WordListWindow(context, WordListForm::resultMethods(), parent);
                 });
    // 医院名称 and 医院信息 share one factory and open the same HospitalInfoWindow.
    const auto hospital = [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
        return new HospitalInfoWindow(context, parent);
    };
    registry.add(MenuKey::HospitalName, hospital);
    registry.add(MenuKey::HospitalInfo, hospital);
}

} // namespace exam
