// The library's entry points. Nothing may unwind from here into the host: every error ends as a
// return value, and as GetLastErrorText when the dialog could not be created.
#include "library/ClientPick.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "dialog/FrmClientPick.h"
#include "dialog/ModuleState.h"
#include "framework/TApplication.h"

#define CLIENTPICK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Why the last ShowSearch could not create its dialog; empty after one that could.
std::string& lastErrorText()
{
    static std::string text;
    return text;
}

} // namespace

CLIENTPICK_EXPORT std::int32_t ShowSearch()
{
    using namespace clientpick;
    try {
        TApplication& app = Application();
        try {
            // Before any widget, and before any message box: a host whose application object cannot
            // show windows, or a call from a thread other than the application's, gets its reason
            // here, not an abort from Qt.
            app.EnsureQtApplication();
        } catch (const std::exception& e) {
            lastErrorText() = e.what();
            return 0;
        }
        std::unique_ptr<TFormClientPick> form;
        try {
            // Loading the design connects to the application server and then runs the start-up
            // handler, whose own errors the framework shows while the dialog is created all the same.
            form = std::make_unique<TFormClientPick>();
        } catch (const std::exception& e) {
            // No dialog exists: it was discarded while it was being built.
            lastErrorText() = e.what();
            app.HandleException(e);
            return 0;
        }
        lastErrorText().clear();
        const TModalResult result = form->ShowModal();
        form.reset();
        return result == mrOk ? -1 : 0;
    } catch (const std::exception& e) {
        lastErrorText() = e.what();
        return 0;
    } catch (...) {
        lastErrorText() = "Unexpected error in the customer search dialog";
        return 0;
    }
}

CLIENTPICK_EXPORT const char* GetID()
{
    return clientpick::moduleState().selectedCustomerId.c_str();
}

CLIENTPICK_EXPORT const char* GetLastErrorText()
{
    return lastErrorText().c_str();
}
