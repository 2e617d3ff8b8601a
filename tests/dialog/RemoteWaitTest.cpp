// The operator's wait for a slow free query through the real clientpick-server: "取消" ends the
// dialog and the server cancels the statement; a query beyond the registration's Timeout is told
// as a time-out (a Timeout of 1 s stands for the usual 30 s: the path is the same).

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include "data/TDCOMConnection.h"
#include "framework/TbsSkinButton.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/ClassRegistration.h"
#include "tests/support/ServerProcess.h"

namespace clientpick::testing {
namespace {

// A statement of customer rows that takes the engine far longer than any wait here: a subquery over
// four copies of the table (500^4 rows) decides each row.
constexpr const char* kSlowQuery = "SELECT A.* FROM CUSTOMER A WHERE (SELECT COUNT(*) FROM CUSTOMER B, "
                                   "CUSTOMER C, CUSTOMER D, CUSTOMER E) < 0";

class RemoteWait : public DialogTest {
protected:
    // The dialog on a new server, its connection then made anew with timeoutSeconds as the
    // registration's Timeout: the dialog's start, whose statements a loaded machine may take seconds
    // over, does not run under a short Timeout.
    void startServer(int timeoutSeconds)
    {
        m_log = folder() + "/statements.log";
        m_server = std::make_unique<ServerProcess>(
            database().path(), std::vector<std::string> { "--log-statements", m_log });
        ASSERT_GT(m_server->port(), 0);
        registerRemoteServer(folder() + "/config", m_server->address(), 60);
        dialog = createDialog();
        registerRemoteServer(folder() + "/config", m_server->address(), timeoutSeconds);
        dialog->DCOMConnection1->Close();
    }

    void TearDown() override
    {
        dialog.reset();
        m_server.reset();
        DialogTest::TearDown();
    }

    // The statement log's line of the slow query, once the server has written it ("" after a long
    // while without).
    std::string slowQueryLine() const
    {
        std::string found;
        const bool written = QTest::qWaitFor(
            [&] {
                std::ifstream in(m_log);
                for (std::string line; std::getline(in, line);) {
                    if (line.find("CUSTOMER E") != std::string::npos)
                        found = line;
                }
                return !found.empty();
            },
            60000);
        return written ? found : std::string();
    }

    const std::string& serverAddress() const { return m_server->address(); }

    std::unique_ptr<TFormClientPick> dialog;

private:
    std::string m_log;
    std::unique_ptr<ServerProcess> m_server;
};

TEST_F(RemoteWait, cancelDuringALongWaitEndsTheDialogWithTheCancelResultAndTheServerCancelsTheStatement)
{
    startServer(60);
    ShownErrors errors;
    QString noticeAtClick;
    std::chrono::steady_clock::time_point clicked;
    // After eight seconds of waiting, as an operator who has had enough.
    std::function<void()> clickCancelAfterEightSeconds = [&] {
        auto* notice = dialog->Widget()->window()->findChild<QLabel*>(QStringLiteral("waitnotice"));
        if (!notice || !notice->isVisible() || notice->text() != QStringLiteral("查詢中… 8 秒")) {
            QTimer::singleShot(0, qApp, clickCancelAfterEightSeconds); // a posted call: timers wait
            return;
        }
        noticeAtClick = notice->text();
        QWidget* window = dialog->Widget()->window();
        QWidget* cancel = dialog->bsSkinButton2->Widget();
        clicked = std::chrono::steady_clock::now();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(window, cancel->rect().center()));
    };

    const int result = showModal(*dialog, [&] {
        duringTheWait(clickCancelAfterEightSeconds);
        pressQueryWith(*dialog, kSlowQuery);
    });
    const auto ended = std::chrono::steady_clock::now();

    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(noticeAtClick, QStringLiteral("查詢中… 8 秒"));
    EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
    const std::string line = slowQueryLine();
    EXPECT_NE(line.find(" 499 rows=- "), std::string::npos) << "the statement log says: " << line;
    std::printf("取消 to the dialog's end: %lld ms; the server's line: %s\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended - clicked).count()),
        line.c_str());
}

TEST_F(RemoteWait, aFreeQueryBeyondTheRegistrationsTimeoutIsToldAsATimeOut)
{
    startServer(1);
    ShownErrors errors;

    showModal(*dialog, [&] {
        pressQueryWith(*dialog, kSlowQuery);
        dialog->SetModalResult(mrCancel);
    });

    ASSERT_EQ(errors.Messages().size(), 1u);
    EXPECT_EQ(errors.Messages().front(),
        "The application server at " + serverAddress()
            + " did not answer within 1 seconds (the Timeout of the class registration)");
    EXPECT_FALSE(dialog->ClientDataSet1->Active());
    // The client's deadline closed the connection, and the server let the statement go with it.
    const std::string line = slowQueryLine();
    EXPECT_NE(line.find(" 499 rows=- "), std::string::npos) << "the statement log says: " << line;
}

} // namespace
} // namespace clientpick::testing
