#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace clientpick {

class TForm;

// The application object of the thread that runs the forms: the Qt application underneath, the
// exception display, the executable's name and the forms that are alive.
//
// Every place where the window system calls into the framework (a Qt signal, a key, a mouse click, a
// focus move) runs the user's handlers through Dispatch(), so no error ever unwinds into Qt's event
// loop: the exception display shows it, and the event loop goes on.
class TApplication {
public:
    // Shows one error's message to the operator.
    using TExceptionDisplay = std::function<void(const std::string& message)>;
    // Makes the system's warning sound.
    using TBeeper = std::function<void()>;

    // The application object (one per process; the forms run on the thread that first used it).
    static TApplication& Instance();

    // The host's QApplication when there is one; otherwise one created now on the calling thread and
    // kept for the life of the process (also when this library is unloaded), so that a later dialog
    // finds it again. EInvalidOperation when the application object is no widget application or
    // lives on another thread than the calling one. Every form calls it before it builds a widget.
    // Creating the application leaves the process's locale (setlocale) as the host had it.
    QApplication& EnsureQtApplication();

    // The full path of the running executable, from /proc/self/exe.
    std::string ExeName() const;
    // Makes ExeName report another path, so that tests can run dialogs whose settings files live in a
    // folder of their own; the empty path restores /proc/self/exe.
    void SetExeName(std::string path) { m_exeNameOverride = std::move(path); }
    // The application's title: the executable's file name without its extension.
    std::string Title() const;

    // Shows the error's message through the exception display (EAbort, the silent error, shows
    // nothing); never throws.
    void HandleException(const std::exception& error) noexcept;
    // Shows an error that is no std::exception; never throws.
    void HandleUnknownException() noexcept;
    // Runs a call from the window system into the framework: an error that it raises goes to
    // HandleException instead of into the event loop.
    template <class F> void Dispatch(F&& call) noexcept
    {
        try {
            call();
        } catch (const std::exception& error) {
            HandleException(error);
        } catch (...) {
            HandleUnknownException();
        }
    }

    // Replaces the exception display and returns the one it replaces; an empty display restores the
    // message box. Tests install a recorder here.
    TExceptionDisplay SetExceptionDisplay(TExceptionDisplay display);
    // The message box of the default display: the message, the application's title, an OK button.
    void ShowMessageBox(const std::string& message) const;

    // Makes the warning sound (QApplication::beep() unless replaced).
    void Beep() const;
    // Replaces the warning sound and returns the one it replaces; empty restores the default.
    TBeeper SetBeeper(TBeeper beeper);

    // Processes the pending events of the thread.
    void ProcessMessages();

    // The forms that are alive, oldest first.
    const std::vector<TForm*>& Forms() const { return m_forms; }

private:
    friend class TForm;

    TApplication() = default;
    void FormCreated(TForm& form);
    void FormDestroyed(TForm& form);

    std::string m_exeNameOverride;
    TExceptionDisplay m_display;
    TBeeper m_beeper;
    std::vector<TForm*> m_forms;
    bool m_savedQuitOnLastWindowClosed = true;
};

// The application object; same as TApplication::Instance().
TApplication& Application();

} // namespace clientpick
