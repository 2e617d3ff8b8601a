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
    m_handle = dlopen(buildArtifact("lib/libClientPick.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = dlerror();
        return;
    }
    ShowSearch = reinterpret_cast<std::int32_t (*)()>(dlsym(m_handle, "ShowSearch"));
    GetID = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "GetID"));
    GetLastErrorText = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "GetLastErrorText"));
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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FormClientPick" && w->isVisible())
            return w;
    return nullptr;
}

void whenShown(std::function<void(QWidget& dialog)> operate)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [operate, poll] {
        if (QWidget* dialog = openDialog()) {
            operate(*dialog);
            QTimer::singleShot(2000, [still = QPointer<QWidget>(dialog)] {
                if (still && still->isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    if (QWidget* cancel = still->findChild<QWidget*>("bsSkinButton2"))
                        QTest::mouseClick(cancel, Qt::LeftButton);
                }
            });
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

void click(QWidget& dialog, const char* name)
{
    QWidget* button = dialog.findChild<QWidget*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

void closeMessageBoxWhenShown(std::string& text)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&text, poll] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                text = box->text().toStdString();
                box->accept();
                return;
            }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

std::string hostSettingsFile()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "FormClientPick.ini").string();
}

} // namespace clientpick::testing
