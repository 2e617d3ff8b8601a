// The dialog as an operator meets it on a shown window: edit attempts in the customer grids, the last
// row of a long list, the wait cursor during a slow statement, and the layout at other sizes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinScrollBar.h"
#include "framework/TbsSkinTabSheet.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

QTableView& viewOf(const TCustomDBGrid& grid)
{
    return *static_cast<QTableView*>(grid.FocusWidget());
}

QRect cellRect(const TCustomDBGrid& grid, int row, int column)
{
    QTableView& view = viewOf(grid);
    return view.visualRect(view.model()->index(row, column));
}

// Whether the grid shows its current row whole, from top to bottom, inside the viewport.
bool currentRowFullyVisible(const TCustomDBGrid& grid)
{
    const QRect cell = cellRect(grid, grid.CurrentRow(), 0);
    return cell.isValid() && cell.top() >= 0 && cell.bottom() < viewOf(grid).viewport()->height();
}

// Whether any cell editor is open in the grid.
bool editorOpen(const TCustomDBGrid& grid)
{
    QTableView& view = viewOf(grid);
    const QList<QLineEdit*> editors = view.viewport()->findChildren<QLineEdit*>();
    return std::any_of(editors.begin(), editors.end(), [](QLineEdit* e) { return e->isVisible(); });
}

// Types text as the keyboard does; characters beyond ASCII arrive as the key events that an input
// method commits.
void typeText(QWidget* widget, const std::string& text)
{
    for (const QChar c : QString::fromStdString(text)) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// A statement of the test's own that the server takes long on: the call waits until the grid on the
// shown tab has painted while it ran (at most kPatience), so the check does not depend on how fast
// the machine is; what the waiting thread saw is kept.
struct SlowStatement {
    static constexpr std::chrono::seconds kPatience { 10 };

    std::string commandText;
    QWidget* watched = nullptr; // repainted while the statement runs
    std::mutex mutex;
    std::condition_variable painted;
    bool running = false;
    bool paintedWhileRunning = false;
    Qt::CursorShape cursorAtPaint = Qt::ArrowCursor;
};

SlowStatement* g_slow = nullptr;

class SlowAppServer : public IAppServer {
public:
    explicit SlowAppServer(std::unique_ptr<IAppServer> inner)
        : m_inner(std::move(inner))
    {
    }

    std::string AS_GetRecords(const std::string& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
        std::int32_t Options, const std::string& CommandText, const std::vector<std::string>& Params,
        std::string& OwnerData) override
    {
        SlowStatement* slow = g_slow;
        if (slow && CommandText == slow->commandText) {
            {
                const std::lock_guard lock(slow->mutex);
                slow->running = true;
            }
            // As a window uncovered by another one: the grid needs painting while the call runs.
            QWidget* watched = slow->watched;
            QMetaObject::invokeMethod(
                watched, [watched] { watched->update(); }, Qt::QueuedConnection);
            std::unique_lock lock(slow->mutex);
            slow->painted.wait_for(lock, SlowStatement::kPatience, [slow] { return slow->paintedWhileRunning; });
            slow->running = false;
        }
        return m_inner->AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData);
    }

private:
    std::unique_ptr<IAppServer> m_inner;
};

// Notes the paint of the watched widget while the slow statement runs.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(SlowStatement& slow)
        : m_slow(slow)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const std::lock_guard lock(m_slow.mutex);
            if (m_slow.running && !m_slow.paintedWhileRunning) {
                m_slow.paintedWhileRunning = true;
                const QCursor* cursor = QGuiApplication::overrideCursor();
                m_slow.cursorAtPaint = cursor ? cursor->shape() : Qt::ArrowCursor;
                m_slow.painted.notify_all();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SlowStatement& m_slow;
};

class OperatorDialog : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        dialog = createDialog();
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        dialog.reset();
        DialogTest::TearDown();
    }

    void clickTab(int index) const
    {
        QTabBar* tabs = dialog->bsSkinPageControl1->Widget()->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    // Types a statement into the empty memo and runs it with "查詢".
    void runFreeQuery(const std::string& statement) const
    {
        QWidget* memo = dialog->Memo1->FocusWidget();
        QTest::mouseClick(memo, Qt::LeftButton);
        typeText(memo, statement);
        QTest::mouseClick(dialog->bsSkinButton3->Widget(), Qt::LeftButton);
    }

    std::unique_ptr<TFormClientPick> dialog;
};

// --- Edit attempts in the customer grids -------------------------------------------------------------

// Every way an operator may try to change a cell: typed letters, typed Han characters (the operator
// who thinks the grid searches), F2, a double-click (the usual way to choose a row), Delete.
void attemptEdits(const TCustomDBGrid& grid, int row)
{
    QTableView& view = viewOf(grid);
    const QPoint cell = cellRect(grid, row, 0).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell);
    typeText(&view, "ZZZ");
    typeText(&view, "台北");
    QTest::keyClick(&view, Qt::Key_F2);
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell);
    typeText(QApplication::focusWidget(), "ZZZ");
}

TEST_F(OperatorDialog, editAttemptsInEitherCustomerGridChangeNothingAndConfirmGivesTheServersIdentifier)
{
    for (const bool multiFunctionTab : { false, true }) {
        SCOPED_TRACE(multiFunctionTab ? "bsSkinDBGrid2" : "bsSkinDBGrid1");
        dialog = createDialog();
        ShownErrors errors;
        Beeps beeps;
        std::string serverValue;
        bool editorSeen = false;
        TDataSetState stateSeen = TDataSetState::dsBrowse;

        const int result = showModal(*dialog, [&] {
            if (multiFunctionTab)
                clickTab(1);
            TbsSkinDBGrid& grid = multiFunctionTab ? *dialog->bsSkinDBGrid2 : *dialog->bsSkinDBGrid1;
            ASSERT_GE(dialog->ClientDataSet1->RecordCount(), 2);
            ASSERT_GT(grid.VisibleRowCount(), 1);
            grid.SetFocus();
            QTest::keyClick(grid.FocusWidget(), Qt::Key_Home, Qt::ControlModifier);
            serverValue = dialog->ClientDataSet1->FieldByName("CUST_ID")->AsString();
            attemptEdits(grid, 0);
            editorSeen = editorOpen(grid);
            stateSeen = dialog->ClientDataSet1->State();
            EXPECT_EQ(grid.CurrentRow(), 0);
            // 確定 takes the focus from an open editor, which would commit what it holds.
            QTest::mouseClick(dialog->bsSkinButton1->Widget(), Qt::LeftButton);
        });

        EXPECT_EQ(result, mrOk);
        EXPECT_FALSE(editorSeen);
        EXPECT_EQ(stateSeen, TDataSetState::dsBrowse);
        EXPECT_FALSE(serverValue.empty());
        EXPECT_EQ(moduleState().selectedCustomerId, serverValue);
        EXPECT_EQ(beeps.Count(), 0);
        EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
        QCoreApplication::processEvents();
    }
}

TEST_F(OperatorDialog, confirmOnAnEmptyListStillGivesTheEmptyIdentifier)
{
    moduleState().selectedCustomerId = "EARLIER";

    const int result = showModal(*dialog, [&] {
        clickTab(1);
        runFreeQuery("SELECT * FROM CUSTOMER WHERE CUST_ID = 'no such customer'");
        ASSERT_TRUE(dialog->ClientDataSet1->Active());
        ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 0);
        attemptEdits(*dialog->bsSkinDBGrid2, 0);
        QTest::mouseClick(dialog->bsSkinButton1->Widget(), Qt::LeftButton);
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(moduleState().selectedCustomerId, "");
}

// --- The last row of a long list --------------------------------------------------------------------

TEST_F(OperatorDialog, theLastRowOfALongFreeQueryIsFullyVisibleWhereverTheOperatorGoesToIt)
{
    struct Way {
        const char* name;
        std::function<void(TbsSkinDBGrid&)> go;
    };
    const Way ways[] = {
        { "Ctrl+End",
            [](TbsSkinDBGrid& grid) { QTest::keyClick(grid.FocusWidget(), Qt::Key_End, Qt::ControlModifier); } },
        { "Down to the end",
            [](TbsSkinDBGrid& grid) {
                for (int i = 0; i < 40; ++i)
                    QTest::keyClick(grid.FocusWidget(), Qt::Key_Down);
            } },
        { "End, then Ctrl+End",
            [](TbsSkinDBGrid& grid) {
                QTest::keyClick(grid.FocusWidget(), Qt::Key_End);
                QTest::keyClick(grid.FocusWidget(), Qt::Key_End, Qt::ControlModifier);
            } },
        { "the bar at its end",
            [this](TbsSkinDBGrid&) {
                static_cast<QScrollBar*>(dialog->bsSkinScrollBar3->Widget())
                    ->triggerAction(QAbstractSlider::SliderToMaximum);
            } },
    };
    std::vector<std::string> hidden;

    showModal(*dialog, [&] {
        clickTab(1);
        runFreeQuery("SELECT First 30 * FROM CUSTOMER ORDER BY CUST_ID");
        TbsSkinDBGrid& grid = *dialog->bsSkinDBGrid2;
        ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 30);
        ASSERT_GT(dialog->ClientDataSet1->RecordCount(), grid.VisibleRowCount());
        for (const Way& way : ways) {
            QTest::keyClick(grid.FocusWidget(), Qt::Key_Home, Qt::ControlModifier);
            way.go(grid);
            QCoreApplication::processEvents();
            EXPECT_EQ(grid.CurrentRow(), 29) << way.name;
            if (!currentRowFullyVisible(grid))
                hidden.push_back(way.name);
        }
        dialog->bsSkinButton2->Click();
    });

    EXPECT_TRUE(hidden.empty()) << hidden.front() << " leaves the last row hidden";
}

// --- Feedback while the server works ----------------------------------------------------------------

TEST_F(OperatorDialog, aSlowStatementShowsTheWaitCursorAndTheWindowKeepsPaintingWhileItRuns)
{
    SlowStatement slow;
    slow.commandText = "SELECT First 7 * FROM CUSTOMER ORDER BY CUST_ID";
    g_slow = &slow;
    TFormClientPick::SetServerWrapper([](std::unique_ptr<IAppServer> inner) {
        return std::make_unique<SlowAppServer>(std::make_unique<RecordingAppServer>(std::move(inner)));
    });
    dialog = createDialog();
    PaintWatch watch(slow);
    int rowsAfter = -1;
    const QCursor* cursorAfter = nullptr;
    std::vector<RecordedCall> calls;

    showModal(*dialog, [&] {
        clickTab(1);
        slow.watched = viewOf(*dialog->bsSkinDBGrid2).viewport();
        slow.watched->installEventFilter(&watch);
        recordedCalls().clear();
        runFreeQuery(slow.commandText);
        rowsAfter = dialog->ClientDataSet1->RecordCount();
        cursorAfter = QGuiApplication::overrideCursor();
        calls = recordedCalls();
        dialog->bsSkinButton2->Click();
    });
    g_slow = nullptr;

    EXPECT_TRUE(slow.paintedWhileRunning);
    EXPECT_EQ(slow.cursorAtPaint, Qt::WaitCursor);
    EXPECT_EQ(cursorAfter, nullptr);
    EXPECT_EQ(rowsAfter, 7);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].options, 2) << "the reset call of the closing list comes first";
    EXPECT_EQ(calls[1].commandText, slow.commandText);
}

} // namespace
} // namespace clientpick::testing
