#pragma once

namespace exam {

class WindowRegistry;

// Registers the windows of analyser input (the serial profiles) under the captions of the
// main window's entries.
void registerInstrumentWindows(WindowRegistry &registry);

} // namespace exam
