/*
 * Loads the built library through the dynamic loader and drives the windows it shows from Qt
 * timers. The two "when shown" functions queue a poll and return at once, so a test calls them
 * before the library call that opens a window; the poll then runs inside whatever event loop is
 * turning. Each poll requeues itself until its window is visible.
 */
#include "tests/support/HostLibrary.h"

#include <filesystem>
#include <memory>

#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "tests/support/DemoDatabase.h"

namespace clientpick::testing {

HostLibrary::HostLibrary()
{
    // RTLD_NOW resolves every undefined function here, so a broken link fails the load and not a
    // later call; RTLD_LOCAL keeps the library's symbols out of other lookups.
    m_handle = dlopen(buildArtifact("lib/libClientPick.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = dlerror();
        return;
    }
    ShowSearch = reinterpret_cast<decltype(ShowSearch)>(dlsym(m_handle, "ShowSearch"));
    GetID = reinterpret_cast<decltype(GetID)>(dlsym(m_handle, "GetID"));
    GetLastErrorText = reinterpret_cast<decltype(GetLastErrorText)>(dlsym(m_handle, "GetLastErrorText"));
    if (!loaded())
        m_error = "an entry point is missing from libClientPick.so";
}

HostLibrary::~HostLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

QWidget* openDialog()
{
    // Qt also lists hidden top-level widgets, so visibility is tested besides the name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FormClientPick" && w->isVisible())
            return w;
    return nullptr;
}

namespace {

// Looks for the dialog every 10 ms until it shows, then operates it. A copy of itself goes into each
// timer, so nothing is left behind once it has run.
struct DialogPoll {
    std::function<void(QWidget& dialog)> operate;

    void operator()() const
    {
        if (QWidget* dialog = openDialog()) {
            operate(*dialog);
            // The two seconds count from the return of operate. QPointer turns null if the dialog
            // is deleted meanwhile.
            QTimer::singleShot(2000, [still = QPointer<QWidget>(dialog)] {
                if (still && still->isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    if (QWidget* cancel = still->findChild<QWidget*>("bsSkinButton2"))
                        QTest::mouseClick(cancel, Qt::LeftButton);
                }
            });
            return;
        }
        QTimer::singleShot(10, *this);
    }
};

// Looks for a message box every 10 ms until one shows, then keeps its text and closes it.
struct MessageBoxPoll {
    std::string* text;

    void operator()() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *text = box->text().toStdString();
                box->accept();
                return;
            }
        QTimer::singleShot(10, *this);
    }
};

} // namespace

void whenShown(std::function<void(QWidget& dialog)> operate)
{
    QTimer::singleShot(0, DialogPoll { std::move(operate) });
}

void click(QWidget& dialog, const char* name)
{
    QWidget* button = dialog.findChild<QWidget*>(name);
    // A failed ASSERT leaves this function but not the calling test, which goes on.
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

void closeMessageBoxWhenShown(std::string& text)
{
    // The poll keeps the address of text, so the string must outlive the wait for the box.
    QTimer::singleShot(0, MessageBoxPoll { &text });
}

std::string hostSettingsFile()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "FormClientPick.ini").string();
}

} // namespace clientpick::testing
