#pragma once

#include "tools/commands.h"

#include <QCommandLineOption>
#include <QList>

namespace exam {

// examsetup analyser add|map|list|remove|held: analysers, their test-code mappings and the
// results held from them, for an IT person's scripts.
int analyserCommand(const Invocation &call);
QString analyserUsage();
// The options the analyser commands read.
QList<QCommandLineOption> analyserOptions();

} // namespace exam
