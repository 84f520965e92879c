#pragma once

namespace exam {

class WindowRegistry;

// Registers the registration, request and item catalogue windows under the captions of
// the main window's entries.
void registerRegistrationWindows(WindowRegistry &registry);

} // namespace exam
