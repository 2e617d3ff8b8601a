#include "framework/TApplication.h"

#include "framework/FrameworkErrors.h"
#include "framework/TextConv.h"
#include "protocol/TextCodec.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

namespace clientpick {

TApplication& TApplication::Instance()
{
    static TApplication application;
    return application;
}

TApplication& Application()
{
    return TApplication::Instance();
}

namespace {

// Keeps the loaded Qt library that holds `symbol` in the process for good. A host that never used Qt
// gets Qt through this library alone; unloading the library would then unload Qt under the
// application object and the threads that the window system's connection runs.
void KeepLoaded(const void* symbol)
{
    Dl_info info {};
    if (::dladdr(symbol, &info) && info.dli_fname)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The process's locale, every category of it, put back as it was when this goes.
class HostLocale {
public:
    HostLocale()
    {
        // setlocale's answer is overwritten by the next call: keep a copy. A composite answer
        // ("LC_CTYPE=...;LC_NUMERIC=...") is accepted back by LC_ALL.
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            m_saved = current;
    }
    ~HostLocale()
    {
        if (!m_saved.empty())
            std::setlocale(LC_ALL, m_saved.c_str());
    }
    HostLocale(const HostLocale&) = delete;
    HostLocale& operator=(const HostLocale&) = delete;

private:
    std::string m_saved;
};

} // namespace

QApplication& TApplication::EnsureQtApplication()
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        auto* widgets = qobject_cast<QApplication*>(existing);
        // Windows need a widget application, and Qt allows one application object per process.
        if (!widgets)
            throw EInvalidOperation("The customer search dialog cannot be shown: the host's application object "
                                    "is a QCoreApplication, which cannot show windows (a QApplication can)");
        if (existing->thread() != QThread::currentThread())
            throw EInvalidOperation("The customer search dialog must be opened on the thread that created the "
                                    "application object (the host's user-interface thread, or the thread of the "
                                    "first ShowSearch call when the host has no application object)");
        return *widgets;
    }
    // Qt keeps argc and argv for the life of the application, and the application itself must outlive
    // every window of the process, so all three are kept until the process ends, on the heap, where
    // they outlive this library too: tearing Qt down from a static destructor (or from an unloading
    // library) is not safe. A library loaded again later finds this application object.
    KeepLoaded(reinterpret_cast<const void*>(&QCoreApplication::instance));
    KeepLoaded(reinterpret_cast<const void*>(&QGuiApplication::platformName));
    KeepLoaded(reinterpret_cast<const void*>(&QApplication::activeWindow));
    const std::string program = ExeName().empty() ? std::string("clientpick") : ExeName();
    auto* argc = new int(1);
    auto** argv = new char* [2] { ::strdup(program.c_str()), nullptr };
    // Qt sets the process's locale from the environment (setlocale(LC_ALL, "")) while it creates the
    // application. The locale belongs to the host: one that never chose one prints and parses numbers
    // in the C locale and must go on doing so after its first dialog.
    const HostLocale hostLocale;
    return *new QApplication(*argc, argv);
}

std::string TApplication::ExeName() const
{
    if (!m_exeNameOverride.empty())
        return m_exeNameOverride;
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        return {};
    path.resize(static_cast<size_t>(length));
    return path;
}

std::string TApplication::Title() const
{
    // The path is bytes, named in the host's code page; the title is text.
    std::string name = detail::TextCodec::host().toWire(ExeName());
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

void TApplication::HandleException(const std::exception& error) noexcept
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    try {
        const std::string message = error.what();
        if (m_display)
            m_display(message);
        else
            ShowMessageBox(message);
    } catch (...) {
        // The display itself failed; there is nobody left to tell, and the event loop must go on.
    }
}

void TApplication::HandleUnknownException() noexcept
{
    HandleException(std::runtime_error("Unknown exception"));
}

TApplication::TExceptionDisplay TApplication::SetExceptionDisplay(TExceptionDisplay display)
{
    return std::exchange(m_display, std::move(display));
}

void TApplication::ShowMessageBox(const std::string& message) const
{
    QMessageBox box(
        QMessageBox::Critical, ToQString(Title()), ToQString(message), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void TApplication::Beep() const
{
    if (m_beeper)
        m_beeper();
    else
        QApplication::beep();
}

TApplication::TBeeper TApplication::SetBeeper(TBeeper beeper)
{
    return std::exchange(m_beeper, std::move(beeper));
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::FormCreated(TForm& form)
{
    if (m_forms.empty()) {
        // A host with no other window must survive the dialog's closing: hold Qt's quit-on-last-
        // window-closed off while any form lives.
        m_savedQuitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    m_forms.push_back(&form);
}

void TApplication::FormDestroyed(TForm& form)
{
    std::erase(m_forms, &form);
    if (m_forms.empty())
        QGuiApplication::setQuitOnLastWindowClosed(m_savedQuitOnLastWindowClosed);
}

} // namespace clientpick
