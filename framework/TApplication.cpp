#include "framework/TApplication.h"

#include "framework/FrameworkErrors.h"
#include "framework/TextConv.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <algorithm>
#include <stdexcept>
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

QApplication& TApplication::EnsureQtApplication()
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        auto* widgets = qobject_cast<QApplication*>(existing);
        // Windows need a widget application, and Qt allows one application object per process.
        if (!widgets)
            throw EInvalidOperation("The host's application object cannot show windows");
        if (existing->thread() != QThread::currentThread())
            throw EInvalidOperation("Windows can only be shown on the thread of the host's application object");
        return *widgets;
    }
    // Qt keeps argc and argv for the life of the application, and the application itself must outlive
    // every window of the process, so all three are kept until the process ends: tearing Qt down from
    // a static destructor (or from an unloading library) is not safe.
    static std::string program = ExeName();
    static char* argv[] = { program.data(), nullptr };
    static int argc = 1;
    static QApplication* application = new QApplication(argc, argv);
    return *application;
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
    std::string name = ExeName();
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

void TApplication::HandleException(const std::exception& error) noexcept
{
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
