#pragma once

namespace exam {

class WindowRegistry;

// Registers the registration and request windows under the captions of
// the main window's entries.
void registerRegistrationWindows(WindowRegistry &registry);

} // namespace exam
