/*
 * Binds three menu keys of the window registry to factories. Each factory builds its
 * analyser-input window from the workstation context and the given parent.
 */
#include "workstation/instruments/instrumentwindows.h"

#include "workstation/core/windowregistry.h"
#include "workstation/instruments/analysersettingswindow.h"
#include "workstation/instruments/serialprofilewindow.h"
#include "workstation/instruments/unmatchedresultswindow.h"

namespace exam {

void registerInstrumentWindows(WindowRegistry &registry)
{
    registry.add(MenuKey::SerialSettings,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new SerialProfileWindow(context, parent);
                 });
    registry.add(MenuKey::AnalyserSettings,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new AnalyserSettingsWindow(context, parent);
                 });
    registry.add(MenuKey::UnmatchedResults,
                 [](const WorkstationContext &context, QWidget *parent) -> QWidget * {
                     return new UnmatchedResultsWindow(context, parent);
                 });
}

} // namespace exam
