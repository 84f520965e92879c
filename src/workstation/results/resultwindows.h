#pragma once

namespace exam {

class WindowRegistry;

// Registers the windows of result entry (the item catalogue, …) under the captions of the
// main window's entries.
void registerResultWindows(WindowRegistry &registry);

} // namespace exam
