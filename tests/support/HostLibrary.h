#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "library/ClientPick.h"

class QWidget;

namespace clientpick::testing {

// libClientPick.so loaded with dlopen, as a host loads it, and unloaded when destroyed. The library
// brings its own copy of the framework, so a host test sees the dialog only through Qt's widgets.
class HostLibrary {
public:
    // Loads the built library and looks up its three entry points.
    HostLibrary();
    ~HostLibrary();
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;

    // Whether the library and all three entry points were found.
    bool loaded() const { return m_handle && ShowSearch && GetID && GetLastErrorText; }
    // Why loading failed, as the dynamic loader said it; empty once loaded.
    const std::string& error() const { return m_error; }

    // The entry points, typed by the library's own header; null when not found.
    decltype(&::ShowSearch) ShowSearch = nullptr;
    decltype(&::GetID) GetID = nullptr;
    decltype(&::GetLastErrorText) GetLastErrorText = nullptr;

private:
    void* m_handle = nullptr;
    std::string m_error;
};

// The visible window of the first dialog (object name FormClientPick), or null.
QWidget* openDialog();

// Runs `operate` on the dialog once ShowSearch has shown it. A dialog still open two seconds after
// `operate` returned fails the test and is cancelled, so a test never hangs.
void whenShown(std::function<void(QWidget& dialog)> operate);

// Clicks the named control of the dialog with the mouse.
void click(QWidget& dialog, const char* name);

// Accepts the next message box that appears, keeping its text in `text`.
void closeMessageBoxWhenShown(std::string& text);

// The first dialog's settings file: FormClientPick.ini beside the host executable, this test binary.
std::string hostSettingsFile();

} // namespace clientpick::testing
