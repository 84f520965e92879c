#pragma once

namespace exam {

class WindowRegistry;

// Registers the windows of analyser input (the serial profiles, the analysers of examlink,
// their unmatched results) under the main window's entries.
void registerInstrumentWindows(WindowRegistry &registry);

} // namespace exam
