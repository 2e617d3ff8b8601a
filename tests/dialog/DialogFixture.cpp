#include "tests/dialog/DialogFixture.h"

#include <filesystem>

#include <QCoreApplication>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "framework/TApplication.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinPageControl.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {

DemoDatabase* DialogTest::s_database = nullptr;

void DialogTest::SetUpTestSuite()
{
    s_database = new DemoDatabase(500);
}

void DialogTest::TearDownTestSuite()
{
    delete s_database;
    s_database = nullptr;
}

void DialogTest::SetUp()
{
    m_folder = makeTempFolder("clientpick-dialog");
    registerInprocServer(m_folder + "/config", s_database->path());
    Application().SetExeName(m_folder + "/host");
    recordedCalls().clear();
    TFormClientPick::SetServerWrapper(
        [](std::unique_ptr<IAppServer> inner) { return std::make_unique<RecordingAppServer>(std::move(inner)); });
}

void DialogTest::TearDown()
{
    TFormClientPick::SetServerWrapper({});
    Application().SetExeName({});
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

void CreatedDialogTest::SetUp()
{
    DialogTest::SetUp();
    dialog = createDialog();
}

void CreatedDialogTest::TearDown()
{
    // The modal loop ends before the fixture's own check of the shown dialog has run; let it run
    // while its dialog still lives, rather than in a later test.
    QCoreApplication::processEvents();
    dialog.reset();
    DialogTest::TearDown();
}

std::unique_ptr<TFormClientPick> DialogTest::createDialog()
{
    return std::make_unique<TFormClientPick>();
}

int DialogTest::showModal(TFormClientPick& dialog, const std::function<void()>& whileShown)
{
    // The timers belong to this call: a check still pending when the loop ends never fires later, on
    // a freed dialog in another test of the same process.
    QObject call;
    QTimer::singleShot(0, &call, [&dialog, &call, whileShown] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.Widget()->window(), 5000));
        try {
            whileShown();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "error while the dialog was shown: " << e.what();
        }
        // A test that forgot to end the dialog fails instead of hanging the run.
        QTimer::singleShot(0, &call, [&dialog] {
            if (dialog.InModalLoop() && dialog.ModalResult() == mrNone) {
                ADD_FAILURE() << "the dialog was left open";
                dialog.SetModalResult(mrAbort);
            }
        });
    });
    return dialog.ShowModal();
}

QWidget* widgetNamed(TFormClientPick& dialog, const char* name)
{
    QWidget* window = dialog.Widget()->window();
    if (window->objectName() == name)
        return window;
    return window->findChild<QWidget*>(name);
}

void clickPageTab(const TFormClientPick& dialog, int index)
{
    QTabBar* tabs = dialog.bsSkinPageControl1->Widget()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

void pressQueryWith(const TFormClientPick& dialog, const std::string& statement)
{
    clickPageTab(dialog, 1);
    dialog.Memo1->SetText(statement);
    QTest::mouseClick(dialog.bsSkinButton3->Widget(), Qt::LeftButton);
}

} // namespace clientpick::testing
