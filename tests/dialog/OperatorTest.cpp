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
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TDBGrid.h"
#include "framework/TMemo.h"
#include "framework/TbsBusinessSkinForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinScrollBar.h"
#include "framework/TbsSkinTabSheet.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/RecordingAppServer.h"

namespace clientpick::testing {
namespace {

// The cast is unchecked: it relies on the grid's focus widget being its table view. The helpers
// below reach the cells, the model and the viewport through this view.
QTableView& viewOf(const TCustomDBGrid& grid)
{
    return *static_cast<QTableView*>(grid.FocusWidget());
}

// The rectangle is in viewport coordinates, as the mouse calls and the visibility check need it.
// Qt gives an invalid rectangle for an invalid index.
QRect cellRect(const TCustomDBGrid& grid, int row, int column)
{
    QTableView& view = viewOf(grid);
    return view.visualRect(view.model()->index(row, column));
}

// Whether the grid shows its current row whole, from top to bottom, inside the viewport.
bool currentRowFullyVisible(const TCustomDBGrid& grid)
{
    // An invalid rectangle counts as not visible. QRect::bottom() is the last pixel row inside the
    // rectangle, hence the strict comparison: a row 20 high at top 80 has its bottom at 99 and
    // just fits a viewport 100 high.
    const QRect cell = cellRect(grid, grid.CurrentRow(), 0);
    return cell.isValid() && cell.top() >= 0 && cell.bottom() < viewOf(grid).viewport()->height();
}

// Whether any cell editor is open in the grid.
bool editorOpen(const TCustomDBGrid& grid)
{
    // Item views create their cell editors as children of the viewport. Only visible ones count,
    // as a closed editor may live on until Qt deletes it.
    QTableView& view = viewOf(grid);
    const QList<QLineEdit*> editors = view.viewport()->findChildren<QLineEdit*>();
    return std::any_of(editors.begin(), editors.end(), [](QLineEdit* e) { return e->isVisible(); });
}

// Types text as the keyboard does; characters beyond ASCII arrive as the key events that an input
// method commits.
void typeText(QWidget* widget, const std::string& text)
{
    // Goes through the text by UTF-16 units, which is one key per character for the Han characters
    // used here. A character outside the basic plane would arrive as two halves.
    for (const QChar c : QString::fromStdString(text)) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            // No key code stands for such a character, so the event carries it as text only.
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

    // Has to equal the command text that reaches the server exactly; other statements pass without
    // delay.
    std::string commandText;
    // Set by the test before it runs the statement, since AS_GetRecords uses it without a check.
    QWidget* watched = nullptr; // repainted while the statement runs
    // Guards the three values below, which the server call and the painting thread both use.
    std::mutex mutex;
    std::condition_variable painted;
    bool running = false;
    bool paintedWhileRunning = false;
    Qt::CursorShape cursorAtPaint = Qt::ArrowCursor;
};

// The statement to slow down, or null when no call is to be delayed. It points to a local variable
// of the test, which has to clear it before that variable goes.
SlowStatement* g_slow = nullptr;

// Holds back the one statement described by g_slow until PaintWatch reports a paint, then passes
// the call on like any other. It must be called away from the GUI thread for that: a wait on the
// GUI thread would keep the paint from happening and run into the time limit, leaving
// paintedWhileRunning false.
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
                // Set before the repaint is requested, so that the paint it causes counts. The
                // block releases the mutex at once, because the paint watch needs it too.
                const std::lock_guard lock(slow->mutex);
                slow->running = true;
            }
            // As a window uncovered by another one: the grid needs painting while the call runs.
            QWidget* watched = slow->watched;
            // Widgets may be touched only on the GUI thread, so the update is queued to the thread
            // the widget lives in instead of being called here.
            QMetaObject::invokeMethod(
                watched, [watched] { watched->update(); }, Qt::QueuedConnection);
            std::unique_lock lock(slow->mutex);
            // The lock is released while waiting, so the watch can note the paint. The condition
            // is tested first, so a paint that came before the wait is not missed, and a spurious
            // wake-up does not end it. When the time runs out the call simply goes on, and the
            // test fails instead of hanging.
            slow->painted.wait_for(lock, SlowStatement::kPatience, [slow] { return slow->paintedWhileRunning; });
            // Done under the lock again, so that paints after this point no longer count as paints
            // during the statement.
            slow->running = false;
        }
        // The real call is made in either case, so the slowed statement still delivers its rows.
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
    // Sees the event before the widget does, on the widget's own thread. The base class returns
    // false, so the widget still paints normally.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const std::lock_guard lock(m_slow.mutex);
            // Only the first paint during the statement is kept. A later one, perhaps after the
            // cursor was restored, cannot replace the shape already noted.
            if (m_slow.running && !m_slow.paintedWhileRunning) {
                m_slow.paintedWhileRunning = true;
                // Qt returns null when no override cursor is set. That is noted as the arrow,
                // which the test tells apart from the wait cursor.
                const QCursor* cursor = QGuiApplication::overrideCursor();
                m_slow.cursorAtPaint = cursor ? cursor->shape() : Qt::ArrowCursor;
                // The waiting call can go on only once this block has released the mutex, so it
                // finds both values set.
                m_slow.painted.notify_all();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SlowStatement& m_slow;
};

// Gives each test a dialog of its own, plus the mouse and keyboard steps that several tests share.
// A test that needs other conditions at creation assigns a new dialog to the member.
class OperatorDialog : public DialogTest {
protected:
    void SetUp() override
    {
        // Has to come first: creating the dialog needs the registration, the folder and the server
        // wrapper that the base sets up.
        DialogTest::SetUp();
        dialog = createDialog();
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        // The dialog goes before the base removes the folder and the server wrapper it was created
        // with.
        dialog.reset();
        DialogTest::TearDown();
    }

    // Index 0 is the quick query tab and 1 the multi-function tab. A failed ASSERT leaves only
    // this helper, not the test that called it.
    void clickTab(int index) const
    {
        QTabBar* tabs = dialog->bsSkinPageControl1->Widget()->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    // Types a statement into the empty memo and runs it with "查詢".
    void runFreeQuery(const std::string& statement) const
    {
        // The memo and bsSkinButton3 are on the second tab, so callers bring it to the front with
        // clickTab(1) first.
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
    // The row is clicked first to make it current, and all attempts then aim at its first cell.
    // The function checks nothing itself; callers look at the editor, the data set state and the
    // stored identifier afterwards.
    QTableView& view = viewOf(grid);
    const QPoint cell = cellRect(grid, row, 0).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell);
    typeText(&view, "ZZZ");
    typeText(&view, "台北");
    QTest::keyClick(&view, Qt::Key_F2);
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell);
    // Goes to whatever has the focus now: an editor, if the double-click opened one, and otherwise
    // the grid. Sent to the grid alone, the letters would miss an open editor.
    typeText(QApplication::focusWidget(), "ZZZ");
}

// Both grids show ClientDataSet1, so the same attempts are made on each, with a new dialog for
// each pass. The identifier has to be the one read before the attempts, with no editor, no edit
// state, no beep and no error message on the way.
TEST_F(OperatorDialog, editAttemptsInEitherCustomerGridChangeNothingAndConfirmGivesTheServersIdentifier)
{
    for (const bool multiFunctionTab : { false, true }) {
        SCOPED_TRACE(multiFunctionTab ? "bsSkinDBGrid2" : "bsSkinDBGrid1");
        // Replaces the dialog from SetUp or from the previous pass, whose modal loop has already
        // ended.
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
            // Ctrl+Home makes the first row current, so the value read next belongs to row 0, the
            // row that the attempts aim at.
            QTest::keyClick(grid.FocusWidget(), Qt::Key_Home, Qt::ControlModifier);
            serverValue = dialog->ClientDataSet1->FieldByName("CUST_ID")->AsString();
            attemptEdits(grid, 0);
            // Noted before the confirmation, which ends the dialog and would close an editor.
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
        // Lets events posted by the closing dialog run before the next pass replaces it.
        QCoreApplication::processEvents();
    }
}

// Differs from a closed list: here the data set is open but has no rows. The attempts must not
// create a record, as its identifier would then be stored. "EARLIER" makes sure that the empty
// string was really written.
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
                // From row 0, 29 presses reach the last of 30 rows. The other 11 have to leave the
                // current row where it is.
                for (int i = 0; i < 40; ++i)
                    QTest::keyClick(grid.FocusWidget(), Qt::Key_Down);
            } },
        { "End, then Ctrl+End",
            [](TbsSkinDBGrid& grid) {
                // End alone moves along the row to its last column in a Qt table view, so the jump
                // down starts from a view that may be scrolled sideways.
                QTest::keyClick(grid.FocusWidget(), Qt::Key_End);
                QTest::keyClick(grid.FocusWidget(), Qt::Key_End, Qt::ControlModifier);
            } },
        { "the bar at its end",
            [this](TbsSkinDBGrid&) {
                // Moves only the bar. The grid's current row has to follow it, since row 29 is
                // expected here as for the keys.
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
        // Without more rows than the grid can show, the last one would be visible anyway and the
        // test would prove nothing.
        ASSERT_GT(dialog->ClientDataSet1->RecordCount(), grid.VisibleRowCount());
        for (const Way& way : ways) {
            // Each way starts from the first row, so none profits from where the previous one
            // ended.
            QTest::keyClick(grid.FocusWidget(), Qt::Key_Home, Qt::ControlModifier);
            way.go(grid);
            // Lets scrolling and layout that were put off finish before the row is measured.
            QCoreApplication::processEvents();
            EXPECT_EQ(grid.CurrentRow(), 29) << way.name;
            if (!currentRowFullyVisible(grid))
                hidden.push_back(way.name);
        }
        dialog->bsSkinButton2->Click();
    });

    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(hidden.empty()) << hidden.front() << " leaves the last row hidden";
}

// --- Feedback while the server works ----------------------------------------------------------------

TEST_F(OperatorDialog, aSlowStatementShowsTheWaitCursorAndTheWindowKeepsPaintingWhileItRuns)
{
    SlowStatement slow;
    slow.commandText = "SELECT First 7 * FROM CUSTOMER ORDER BY CUST_ID";
    // Set before any statement is run through the new wrapper, which looks at it on each call.
    g_slow = &slow;
    // The recording server is the inner one, so the slowed call is recorded when the wait is over
    // and it is passed on.
    TFormClientPick::SetServerWrapper([](std::unique_ptr<IAppServer> inner) {
        return std::make_unique<SlowAppServer>(std::make_unique<RecordingAppServer>(std::move(inner)));
    });
    // The dialog from SetUp was created under the earlier wrapper, so a new one is needed to get
    // the slow server.
    dialog = createDialog();
    PaintWatch watch(slow);
    int rowsAfter = -1;
    const QCursor* cursorAfter = nullptr;
    std::vector<RecordedCall> calls;

    showModal(*dialog, [&] {
        clickTab(1);
        // A scroll area such as the table view gets its paint events on the viewport, so the
        // filter has to sit there and not on the grid. The tab is in front by now, as a hidden
        // viewport would not paint.
        slow.watched = viewOf(*dialog->bsSkinDBGrid2).viewport();
        slow.watched->installEventFilter(&watch);
        // Drops the calls made while the dialog started, so that exactly those of the free query
        // remain.
        recordedCalls().clear();
        runFreeQuery(slow.commandText);
        // Read directly after the click: the query has to be complete when the click returns, even
        // though the window painted in the meantime.
        rowsAfter = dialog->ClientDataSet1->RecordCount();
        cursorAfter = QGuiApplication::overrideCursor();
        calls = recordedCalls();
        dialog->bsSkinButton2->Click();
    });
    // The local statement is about to go out of scope, and the dialog lives on until TearDown.
    g_slow = nullptr;

    EXPECT_TRUE(slow.paintedWhileRunning);
    EXPECT_EQ(slow.cursorAtPaint, Qt::WaitCursor);
    // No override cursor may remain once the statement is done, so a wait cursor that was set but
    // not restored fails here.
    EXPECT_EQ(cursorAfter, nullptr);
    EXPECT_EQ(rowsAfter, 7);
    // An ASSERT, because the next lines index the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].options, 2) << "the reset call of the closing list comes first";
    EXPECT_EQ(calls[1].commandText, slow.commandText);
}

// --- Layout -----------------------------------------------------------------------------------------

TEST_F(OperatorDialog, theSkinnedVerticalBarFollowsEveryResizeAtOnce)
{
    std::vector<std::string> misplaced;
    int shownAt = 0;
    int hiddenAt = 0;

    showModal(*dialog, [&] {
        // Thirteen customers: too many rows for the designed height, few enough for a taller window.
        clickTab(1);
        runFreeQuery("SELECT First 13 * FROM CUSTOMER ORDER BY CUST_ID");
        // Both grids show the same data set, so the thirteen rows fetched on the second tab fill
        // the grid of the first one too.
        clickTab(0);
        TbsSkinScrollBar& bar = *dialog->bsSkinScrollBar5;
        TbsSkinDBGrid& grid = *dialog->bsSkinDBGrid1;
        TControl& panel = *dynamic_cast<TControl*>(dialog->FindComponent("bsSkinPanel5"));
        QWidget* window = dialog->Widget()->window();
        // What the window adds around the client area. It is added to each client size below,
        // because the window itself is resized and not the client area.
        const QSize frame = window->size() - QSize(dialog->ClientWidth(), dialog->ClientHeight());
        // As the window system resizes the window while the operator drags its edge.
        for (const QSize client : { QSize(592, 409), QSize(700, 620), QSize(650, 409), QSize(592, 640), QSize(600, 420),
                 QSize(800, 700), QSize(592, 409) }) {
            window->resize(client + frame);
            QCoreApplication::processEvents();
            // The inner right edge of the panel, one pixel short of its width for the border. At
            // the designed size the panel is 403 wide, so the edge is at 402.
            const int inner = panel.Width() - 1;
            const bool needed = dialog->ClientDataSet1->RecordCount() > grid.VisibleRowCount();
            (bar.Visible() ? shownAt : hiddenAt)++;
            // With the bar shown, the grid has to end where the bar begins and the bar at the
            // inner edge; with it hidden, the grid itself reaches that edge. The real widgets must
            // agree with the bounds that the controls report, so a bar that is moved on paper only
            // is caught too.
            const bool placed = bar.Visible() == needed
                && (bar.Visible() ? bar.Left() + bar.Width() == inner && grid.Left() + grid.Width() == bar.Left()
                                  : grid.Left() + grid.Width() == inner)
                && bar.Widget()->geometry() == bar.BoundsRect() && grid.Widget()->geometry() == grid.BoundsRect();
            if (!placed)
                misplaced.push_back(std::to_string(client.width()) + "x" + std::to_string(client.height()));
        }
        dialog->bsSkinButton2->Click();
    });

    // Both cases have to occur among the sizes. If the bar were shown at all of them, the layout
    // without it would go untested.
    EXPECT_GT(shownAt, 0);
    EXPECT_GT(hiddenAt, 0);
    EXPECT_TRUE(misplaced.empty()) << "the bar or the grid is misplaced at " << misplaced.front();
}

TEST_F(OperatorDialog, theOperatorDropDownShowsItsEightEntriesWholeWithoutScrolling)
{
    int scrollRange = -1;
    int rows = 0;
    std::vector<std::string> cut;

    showModal(*dialog, [&] {
        clickTab(1);
        QWidget* selector = dialog->bsSkinComboBox3->FocusWidget();
        selector->setFocus();
        // Alt+Down opens the list of a Qt combo box from the keyboard.
        QTest::keyClick(selector, Qt::Key_Down, Qt::AltModifier);
        auto* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        auto* list = popup->findChild<QAbstractItemView*>();
        ASSERT_NE(list, nullptr);
        // A maximum of 0 means that there is nothing to scroll.
        scrollRange = list->verticalScrollBar()->maximum();
        rows = list->model()->rowCount();
        const QFontMetrics metrics(list->font());
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QString text = index.data().toString();
            const QRect rect = list->visualRect(index);
            // An entry is cut when its row leaves the viewport or its text comes within 8 pixels
            // of the row's width: a text 60 wide needs a row of at least 68.
            if (!list->viewport()->rect().contains(rect) || metrics.horizontalAdvance(text) > rect.width() - 8)
                cut.push_back(text.toStdString());
        }
        // The popup has to be gone before the dialog ends, as it takes the keyboard and mouse
        // input while it is open.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        dialog->bsSkinButton2->Click();
    });

    EXPECT_EQ(rows, 8);
    EXPECT_EQ(scrollRange, 0);
    EXPECT_TRUE(cut.empty()) << cut.front() << " is cut";
}

TEST_F(OperatorDialog, theSizingCursorLeavesWithThePointer)
{
    dialog->Show();
    QWidget* window = dialog->Widget()->window();
    QWidget* panel = widgetNamed(*dialog, "bsSkinPanel4");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The outermost pixel column, at half height to stay clear of the corners. The left edge is x
    // 0 and the right one width - 1.
    QTest::mouseMove(window, QPoint(window->width() - 1, window->height() / 2));
    const Qt::CursorShape atEdge = window->cursor().shape();
    QTest::mouseMove(panel, panel->rect().center());
    // A Qt widget without a cursor of its own takes that of its parent, so a sizing cursor left
    // behind on the window would show up here.
    const Qt::CursorShape inside = panel->cursor().shape();
    QTest::mouseMove(window, QPoint(0, window->height() / 2));
    const Qt::CursorShape atLeftEdge = window->cursor().shape();

    EXPECT_EQ(atEdge, Qt::SizeHorCursor);
    EXPECT_EQ(inside, Qt::ArrowCursor);
    EXPECT_EQ(atLeftEdge, Qt::SizeHorCursor);
}

TEST_F(OperatorDialog, theWindowKeepsEveryControlUsableAtItsSmallestSize)
{
    dialog->Show();
    QWidget* window = dialog->Widget()->window();

    // Qt limits a resize to the window's minimum size, so the size read back is the smallest one.
    // The two setters below then try to get under it by the dialog's own way.
    window->resize(300, 200);
    const QSize smallest = window->size();
    dialog->SetClientWidth(100);
    dialog->SetClientHeight(100);

    EXPECT_GT(smallest.width(), 300);
    EXPECT_GT(smallest.height(), 200);
    EXPECT_EQ(window->size(), smallest) << "code cannot make it smaller either";
    // Every control of both tabs lies whole inside its parent, with room to be used.
    for (const char* name : { "bsSkinButton1", "bsSkinButton2", "bsSkinButton3", "bsSkinButton4", "bsSkinEdit1",
             "bsSkinComboBox1", "bsSkinComboBox2", "bsSkinComboBox3", "SearchEdit1", "dxSpinEdit1",
             "bsSkinMenuSpeedButton1", "DBGrid1", "bsSkinDBGrid1", "bsSkinDBGrid2", "Memo1" }) {
        SCOPED_TRACE(name);
        QWidget* widget = widgetNamed(*dialog, name);
        ASSERT_NE(widget, nullptr);
        const QWidget* parent = widget->parentWidget();
        // The geometry is in the parent's coordinates, so it can be compared with the parent's
        // rect() directly.
        EXPECT_TRUE(parent->rect().contains(widget->geometry())) << "cut by its parent";
        // These limits lie close to the design: the combo boxes are 20 high and dxSpinEdit1 is 41
        // wide there, so these controls may hardly shrink at all.
        EXPECT_GE(widget->height(), 20);
        EXPECT_GE(widget->width(), 40);
    }
    EXPECT_GE(dialog->Memo1->Height(), 40) << "the memo keeps a few lines";
    EXPECT_GE(dialog->bsSkinDBGrid1->VisibleRowCount(), 3);
    EXPECT_GE(dialog->DBGrid1->Height(), 100);
}

TEST_F(OperatorDialog, theGroupGridShowsEachPrefixWithItsCountAtTheDesignedSize)
{
    dialog->Show();
    TDBGrid& grid = *dialog->DBGrid1;
    QTableView& view = viewOf(grid);
    ASSERT_EQ(grid.ShownColumnCount(), 2);
    // The first row is measured below, so there has to be one.
    ASSERT_GT(view.model()->rowCount(), 0);

    // Column 1 holds the count, beside the prefix in column 0. It has to fit into a grid that is
    // only 183 wide in the design.
    const QRect count = cellRect(grid, 0, 1);

    EXPECT_TRUE(view.viewport()->rect().contains(count)) << "the count lies outside the grid, at x " << count.x();
    const QString text = view.model()->index(0, 1).data().toString();
    // A column that lies inside the grid may still be too narrow for its text, so the width of the
    // number is compared as well.
    EXPECT_LE(QFontMetrics(view.font()).horizontalAdvance(text), count.width());
}

TEST_F(OperatorDialog, theWindowMenuSpeaksTheDialogsLanguage)
{
    QStringList captions;

    showModal(*dialog, [&] {
        // Queued before the menu opens, so that it fires in the event loop running while the menu
        // is up, reads the entries and closes it. With no menu there, the list stays empty and the
        // comparison at the end fails.
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    if (!action->isSeparator())
                        captions << action->text();
                menu->close();
            }
        });
        dialog->bsBusinessSkinForm1->ShowWindowMenu();
        dialog->bsSkinButton2->Click();
    });

    // Separators were left out, so these are the five commands in menu order. The & marks the
    // access key of each and belongs to the text that is compared.
    EXPECT_EQ(captions, (QStringList { "還原(&R)", "最小化(&N)", "最大化(&X)", "捲起(&U)", "關閉(&C)" }));
}

} // namespace
} // namespace clientpick::testing
