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
#include "protocol/TextCodec.h"

#define CLIENTPICK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's texts are UTF-8; the host reads its own in its code page, converted here as they are
// kept for it.

// Why the last ShowSearch could not create its dialog, in the host's code page; empty after one that
// could.
std::string& lastErrorText()
{
    static std::string text;
    return text;
}

void setLastErrorText(const std::string& utf8)
{
    lastErrorText() = clientpick::detail::TextCodec::host().toHost(utf8);
}

// The identifier of the customer confirmed last, in the host's code page. The dialog confirms only a
// customer whose identifier that code page holds.
std::string& confirmedCustomerId()
{
    static std::string id;
    return id;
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
            setLastErrorText(e.what());
            return 0;
        }
        std::unique_ptr<TFormClientPick> form;
        try {
            // Loading the design connects to the application server and then runs the start-up
            // handler, whose own errors the framework shows while the dialog is created all the same.
            form = std::make_unique<TFormClientPick>();
        } catch (const std::exception& e) {
            // No dialog exists: it was discarded while it was being built.
            setLastErrorText(e.what());
            app.HandleException(e);
            return 0;
        }
        lastErrorText().clear();
        const TModalResult result = form->ShowModal();
        form.reset();
        if (result != mrOk)
            return 0;
        confirmedCustomerId() = detail::TextCodec::host().toHost(moduleState().selectedCustomerId);
        return -1;
    } catch (const std::exception& e) {
        setLastErrorText(e.what());
        return 0;
    } catch (...) {
        setLastErrorText("Unexpected error in the customer search dialog");
        return 0;
    }
}

CLIENTPICK_EXPORT const char* GetID()
{
    return confirmedCustomerId().c_str();
}

CLIENTPICK_EXPORT const char* GetLastErrorText()
{
    return lastErrorText().c_str();
}
