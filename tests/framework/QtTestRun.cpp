#include "tests/framework/QtTestRun.h"

#include "framework/TApplication.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace clientpick::testing {

int runWidgetTests(int argc, char** argv)
{
    // Widget tests need no display; CTest sets the platform too, this covers a binary run by hand.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    // A test that expects an error installs its own recorder; any other error that reaches the
    // display is a failure of the running test, never a message box that blocks the run.
    Application().SetExceptionDisplay(
        [](const std::string& message) { ADD_FAILURE() << "unexpected error shown: " << message; });
    Application().SetBeeper([] {});
    return RUN_ALL_TESTS();
}

} // namespace clientpick::testing
