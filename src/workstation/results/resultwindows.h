#pragma once

namespace exam {

class WindowRegistry;

// Registers the windows of result entry (the item catalogue, result entry, common results,
// the template editor) under the captions of the main window's entries.
void registerResultWindows(WindowRegistry &registry);

} // namespace exam
