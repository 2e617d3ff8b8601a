/*
 * Checks how the two kinds of grid show a dataset and move it, using key, mouse and wheel events
 * sent to the Qt table view inside them. A packet built in memory is opened in one dataset, a data
 * source joins that to the grid, and a handler on AfterScroll counts the moves. GroupGrid sets up
 * the plain read-only list without titles, CustomerGrid the skinned list with two attached scroll
 * bars. Tests that send keys go through ShowWithFocus first, because the window has to be active
 * for them.
 */
#include "framework/TDBGrid.h"
#include "framework/TForm.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TbsSkinScrollBar.h"

#include "FrameworkTestSupport.h"

#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "protocol/PacketWriter.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

namespace clientpick {
namespace {

packet::FieldDesc Column(std::string name, packet::FieldKind kind, std::uint32_t size = 0)
{
    packet::FieldDesc field;
    field.name = std::move(name);
    field.kind = kind;
    field.size = size;
    return field;
}

// A group list: ID (the prefix) and COUNT, `rows` rows "G0", "G1", ...
std::string GroupPacket(int rows, std::uint32_t flags = packet::kFlagReadOnly)
{
    packet::PacketWriter writer(
        flags, { Column("ID", packet::FieldKind::String, 2), Column("COUNT", packet::FieldKind::Integer) });
    for (int i = 0; i < rows; ++i) {
        writer.beginRow();
        // The texts count from 0 while RecNo counts from 1, so G3 is record 4.
        writer.addText("G" + std::to_string(i));
        writer.addInt(i * 10);
        writer.endRow();
    }
    return writer.finish();
}

// A customer list with the given number of text columns of width 30.
std::string CustomerPacket(int rows, int columns, std::uint32_t flags = 0)
{
    std::vector<packet::FieldDesc> fields;
    for (int c = 0; c < columns; ++c)
        fields.push_back(Column("F" + std::to_string(c), packet::FieldKind::String, 30));
    // Replaces the name F0, so there must be at least one column and no field is called F0. The
    // cell texts keep counting from 0: the CUST_ID of the second row is R1C0.
    fields[0].name = "CUST_ID";
    packet::PacketWriter writer(flags, fields);
    for (int r = 0; r < rows; ++r) {
        writer.beginRow();
        for (int c = 0; c < columns; ++c)
            writer.addText("R" + std::to_string(r) + "C" + std::to_string(c));
        writer.endRow();
    }
    return writer.finish();
}

class GridFixture : public ::testing::Test {
protected:
    GridFixture()
        : dataSet("ClientDataSet2")
        , source("DataSource2")
    {
        source.SetDataSet(&dataSet);
        // The handler captures the fixture, which also holds the dataset, so the counter exists as
        // long as the dataset can call it.
        dataSet.AfterScroll = [this](TClientDataSet&) { ++scrolls; };
        form.SetClientWidth(420);
        form.SetClientHeight(300);
        panel = &form.Create<TbsSkinPanel>();
        panel->SetParent(&form);
        panel->SetAlign(alClient);
    }

    void Open(const std::string& packet)
    {
        dataSet.SetData(packet);
        // Reset after the load, so that a test counts only the moves it makes itself and not those
        // of opening.
        scrolls = 0;
    }

    void ShowWithFocus(TWinControl& control)
    {
        // Chosen before the window is shown, so that the grid has the focus once the window is
        // active.
        form.SetActiveControl(&control);
        form.Show();
        // A failed assertion leaves only this helper; the test itself runs on, already marked as
        // failed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    }

    // Relies on the grid's focus widget being its table view, as the cast is not checked at run
    // time.
    static QTableView& ViewOf(const TCustomDBGrid& grid) { return *static_cast<QTableView*>(grid.FocusWidget()); }

    // Clicks the middle of a cell. The rectangle is in viewport coordinates, which is why the
    // viewport gets the event, and the row has to be scrolled into view for the point to hit it.
    static void ClickRow(const TCustomDBGrid& grid, int row, int column = 0)
    {
        QTableView& view = ViewOf(grid);
        QTest::mouseClick(
            view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(row, column)).center());
    }

    TClientDataSet dataSet;
    TDataSource source;
    // Comes after the dataset and the source, so it is destroyed before them.
    TForm form;
    TbsSkinPanel* panel;
    int scrolls = 0;
};

class GroupGrid : public GridFixture {
protected:
    GroupGrid()
    {
        grid = &form.Create<TDBGrid>();
        grid->SetName("DBGrid1");
        grid->SetParent(panel);
        grid->SetAlign(alClient);
        grid->SetOptions(kDefaultGridOptions & ~dgTitles);
        grid->SetReadOnly(true);
        grid->SetDataSource(&source);
    }

    TDBGrid* grid;
};

TEST_F(GroupGrid, showsEveryFieldWithoutATitleRowAndWithTheRowIndicator)
{
    Open(GroupPacket(5));
    form.Show();

    EXPECT_EQ(grid->ShownColumnCount(), 2);
    EXPECT_EQ(grid->ShownColumnTitle(0), "ID");
    EXPECT_TRUE(ViewOf(*grid).horizontalHeader()->isHidden());
    EXPECT_FALSE(ViewOf(*grid).verticalHeader()->isHidden());
    EXPECT_EQ(ViewOf(*grid).model()->data(ViewOf(*grid).model()->index(3, 0)).toString(), QStringLiteral("G3"));
    // Grid rows count from 0, so record 1 is row 0.
    EXPECT_EQ(grid->CurrentRow(), 0);
    EXPECT_EQ(grid->Widget()->objectName(), QStringLiteral("DBGrid1"));
}

TEST_F(GroupGrid, refusesEdits)
{
    // Flags of 0 leave the data itself editable, so it is the grid's own read-only setting that
    // has to refuse the keys.
    Open(GroupPacket(5, 0));
    ShowWithFocus(*grid);

    QTest::keyClicks(&ViewOf(*grid), "Z");
    QTest::keyClick(&ViewOf(*grid), Qt::Key_Return);

    EXPECT_EQ(dataSet.Fields(0)->AsString(), "G0");
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(ViewOf(*grid).model()->flags(ViewOf(*grid).model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(GroupGrid, keysMoveTheDatasetThroughItsOwnMovesOneScrollEventEach)
{
    Open(GroupPacket(100));
    ShowWithFocus(*grid);
    const int page = grid->VisibleRowCount();
    // Keeps the page step clearly different from a single row step.
    ASSERT_GT(page, 3);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expectedRecNo;
    };
    // Each step starts where the one before it ended. With 12 visible rows the record number goes
    // 2, 3, 2, 14, 2, 100, 1.
    const Step steps[] = {
        { Qt::Key_Down, {}, 2 },
        { Qt::Key_Down, {}, 3 },
        { Qt::Key_Up, {}, 2 },
        { Qt::Key_PageDown, {}, 2 + page },
        { Qt::Key_PageUp, {}, 2 },
        { Qt::Key_End, Qt::ControlModifier, 100 },
        { Qt::Key_Home, Qt::ControlModifier, 1 },
    };
    for (const Step& step : steps) {
        scrolls = 0;

        QTest::keyClick(&ViewOf(*grid), step.key, step.modifiers);

        EXPECT_EQ(dataSet.RecNo(), step.expectedRecNo) << "key " << step.key;
        // A page or a jump to either end must also count once: the dataset moves in one go, not
        // row by row.
        EXPECT_EQ(scrolls, 1) << "key " << step.key;
        EXPECT_EQ(grid->CurrentRow(), step.expectedRecNo - 1);
        EXPECT_EQ(ViewOf(*grid).currentIndex().row(), step.expectedRecNo - 1);
    }
}

TEST_F(GroupGrid, aClickOnARowMovesTheDatasetAndAClickOnTheCurrentRowMovesNothing)
{
    Open(GroupPacket(10));
    ShowWithFocus(*grid);

    ClickRow(*grid, 3);

    EXPECT_EQ(dataSet.RecNo(), 4);
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(grid->Focused());

    // Same row, other column: the cell cursor moves, but the dataset stays on its record, so the
    // count remains 1.
    ClickRow(*grid, 3, 1);

    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(ViewOf(*grid).currentIndex(), ViewOf(*grid).model()->index(3, 1));
}

TEST_F(GroupGrid, theMouseWheelMovesTheDatasetOneRowPerNotch)
{
    Open(GroupPacket(10));
    ShowWithFocus(*grid);

    // Two notches of 120 towards the user. They make two moves of one row each, from record 1 to
    // record 3.
    testing::TurnWheel(ViewOf(*grid).viewport(), -240);

    EXPECT_EQ(dataSet.RecNo(), 3);
    EXPECT_EQ(scrolls, 2);
}

TEST_F(GroupGrid, itsOwnVerticalBarShowsForALongListAndMovesTheDataset)
{
    Open(GroupPacket(3));
    form.Show();
    // Found by its object name. The pointer is used again after the second Open, so the grid has
    // to keep the same bar.
    auto* bar = grid->Widget()->findChild<QScrollBar*>("vertical");

    EXPECT_TRUE(bar->isHidden());

    Open(GroupPacket(200));

    EXPECT_FALSE(bar->isHidden());
    // The bar's value is the record number less one, so 200 records give a range of 0 to 199.
    EXPECT_EQ(bar->maximum(), 199);

    // The single step goes from record 1 to 2 and the page step adds the visible rows: with 12 of
    // them the dataset ends on record 14. Each action is one scroll event.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);

    EXPECT_EQ(dataSet.RecNo(), 2 + grid->VisibleRowCount());
    EXPECT_EQ(scrolls, 2);
    EXPECT_EQ(bar->value(), dataSet.RecNo() - 1);
}

TEST_F(GroupGrid, aLocateShowsTheFoundRowNearTheMiddle)
{
    Open(GroupPacket(1000));
    form.Show();

    ASSERT_TRUE(dataSet.Locate("ID", "G500", 0));

    const int visible = grid->VisibleRowCount();
    EXPECT_EQ(grid->CurrentRow(), 500);
    // With 12 visible rows the top one should be 500 - 6 = 494; the tolerance of 1 allows for
    // rounding.
    EXPECT_NEAR(grid->TopRow(), 500 - visible / 2, 1);
}

TEST_F(GroupGrid, closingTheDatasetEmptiesTheGrid)
{
    Open(GroupPacket(10));
    form.Show();

    dataSet.Close();

    EXPECT_EQ(ViewOf(*grid).model()->rowCount(), 0);
    // Without an open dataset there is no current row, which the grid reports as -1.
    EXPECT_EQ(grid->CurrentRow(), -1);
}

// Places the grid and its two bars as aligned siblings in the panel. The grid is alClient, so it
// grows into the space of a bar that hides and shrinks when the bar comes back.
class CustomerGrid : public GridFixture {
protected:
    CustomerGrid()
    {
        form.SetClientWidth(403);
        form.SetClientHeight(274);
        hBar = &form.Create<TbsSkinScrollBar>();
        hBar->SetParent(panel);
        hBar->SetBounds(1, 254, 401, 19);
        hBar->SetAlign(alBottom);
        grid = &form.Create<TbsSkinDBGrid>();
        grid->SetName("bsSkinDBGrid1");
        grid->SetParent(panel);
        grid->SetAlign(alClient);
        vBar = &form.Create<TbsSkinScrollBar>();
        vBar->SetKind(sbVertical);
        vBar->SetParent(panel);
        vBar->SetBounds(383, 1, 19, 253);
        vBar->SetAlign(alRight);
        grid->SetDataSource(&source);
        grid->SetHScrollBar(hBar);
        grid->SetVScrollBar(vBar);
    }

    TbsSkinScrollBar* hBar;
    TbsSkinScrollBar* vBar;
    TbsSkinDBGrid* grid;
};

TEST_F(CustomerGrid, attachedBarsHideAtOnceAndShowOnlyWhileTheContentDoesNotFit)
{
    // Nothing has been opened yet, so attaching the bars in the constructor is enough to hide
    // them.
    EXPECT_FALSE(hBar->Visible());
    EXPECT_FALSE(vBar->Visible());
    // The form's client area of 403 by 274 less one pixel on each side, with no room taken by a
    // bar.
    EXPECT_EQ(grid->BoundsRect(), QRect(1, 1, 401, 272));

    Open(CustomerPacket(3, 1));

    EXPECT_FALSE(hBar->Visible());
    EXPECT_FALSE(vBar->Visible());

    Open(CustomerPacket(100, 1));

    EXPECT_TRUE(vBar->Visible());
    EXPECT_FALSE(hBar->Visible());
    // The vertical bar takes its 19 pixels: 401 - 19 = 382. In the last case below the horizontal
    // bar does the same to the height: 272 - 19 = 253.
    EXPECT_EQ(grid->Width(), 382);

    // Nine columns declared 30 characters wide cannot fit in 401 pixels, while three rows still
    // fit in the height that the horizontal bar leaves.
    Open(CustomerPacket(3, 9));

    EXPECT_FALSE(vBar->Visible());
    EXPECT_TRUE(hBar->Visible());
    EXPECT_EQ(grid->Height(), 253);
}

TEST_F(CustomerGrid, theHorizontalBarScrollsTheColumns)
{
    Open(CustomerPacket(3, 9));
    form.Show();
    auto* bar = static_cast<QScrollBar*>(hBar->Widget());

    bar->setValue(bar->maximum());

    EXPECT_GT(ViewOf(*grid).horizontalScrollBar()->value(), 0);
    // Equal values show that the attached bar and the view's own hidden range use the same units
    // and end at the same point.
    EXPECT_EQ(ViewOf(*grid).horizontalScrollBar()->value(), bar->maximum());
}

TEST_F(CustomerGrid, theMouseWheelMovesNothing)
{
    Open(CustomerPacket(50, 2));
    ShowWithFocus(*grid);

    // Three notches, which would move the dataset of the plain grid by three rows, leave this one
    // on its first record.
    testing::TurnWheel(ViewOf(*grid).viewport(), -360);

    EXPECT_EQ(dataSet.RecNo(), 1);
    EXPECT_EQ(scrolls, 0);
}

TEST_F(CustomerGrid, showsTitlesAndEditsTheCurrentRowInPlace)
{
    Open(CustomerPacket(5, 3));
    ShowWithFocus(*grid);
    // Row 2 is record 3, and column 1 is the field read back as Fields(1).
    ClickRow(*grid, 2, 1);

    // The first key opens the editor and replaces the old text R2C1. The editor then takes the
    // other keys itself, which makes XYZ.
    QTest::keyClicks(&ViewOf(*grid), "X");
    auto* editor = ViewOf(*grid).findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "YZ");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over from the event loop.
    QCoreApplication::processEvents();

    EXPECT_FALSE(ViewOf(*grid).horizontalHeader()->isHidden());
    EXPECT_EQ(grid->ShownColumnTitle(0), "CUST_ID");
    EXPECT_EQ(dataSet.RecNo(), 3);
    EXPECT_EQ(dataSet.Fields(1)->AsString(), "XYZ");
    // Back in browse state: Return has ended the edit and not merely closed the editor.
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
}

TEST_F(CustomerGrid, aReadOnlyListTakesNoEditAndShowsNoError)
{
    // The reverse of the plain grid's case: this grid allows edits, and it is the packet's flag
    // that must keep the editor from opening.
    Open(CustomerPacket(5, 3, packet::kFlagReadOnly));
    ShowWithFocus(*grid);

    QTest::keyClicks(&ViewOf(*grid), "X");

    EXPECT_EQ(ViewOf(*grid).findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(dataSet.Fields(0)->AsString(), "R0C0");
}

TEST_F(CustomerGrid, designedColumnsShowTheirFieldsByNameAndAMissingFieldShowsEmpty)
{
    // Added before the data is opened, so the columns have to find their fields by name once it
    // arrives. The order is the grid's own: its column 1 shows CUST_ID, the packet's first field.
    for (const char* name : { "F2", "CUST_ID", "NO_SUCH_FIELD" })
        grid->Columns().Add(name);
    Open(CustomerPacket(4, 3));

    EXPECT_EQ(grid->ShownColumnCount(), 3);
    EXPECT_EQ(grid->ShownColumnTitle(0), "F2");
    EXPECT_EQ(grid->ShownColumnTitle(2), "NO_SUCH_FIELD");
    EXPECT_EQ(ViewOf(*grid).model()->data(ViewOf(*grid).model()->index(1, 1)).toString(), QStringLiteral("R1C0"));
    EXPECT_FALSE(ViewOf(*grid).model()->data(ViewOf(*grid).model()->index(1, 2)).isValid());
    // The declared 30 characters set a least width, measured in digits, even though the texts are
    // far shorter.
    EXPECT_GE(grid->ShownColumnWidth(0), 30 * QFontMetrics(ViewOf(*grid).font()).horizontalAdvance('0'));
}

TEST_F(CustomerGrid, twoGridsOnOneSourceShowTheSameCurrentRow)
{
    auto& second = form.Create<TbsSkinDBGrid>();
    second.SetParent(panel);
    second.SetDataSource(&source);
    Open(CustomerPacket(20, 2));
    ShowWithFocus(*grid);

    // The keys go to the first grid only; the second one follows because both hear of the move
    // through the shared source.
    QTest::keyClick(&ViewOf(*grid), Qt::Key_Down);
    QTest::keyClick(&ViewOf(*grid), Qt::Key_Down);

    EXPECT_EQ(second.CurrentRow(), 2);
    EXPECT_EQ(ViewOf(second).currentIndex().row(), 2);
}

TEST_F(CustomerGrid, tabMovesBetweenCellsAndOnIntoTheNextRow)
{
    Open(CustomerPacket(5, 2));
    ShowWithFocus(*grid);

    QTest::keyClick(&ViewOf(*grid), Qt::Key_Tab);

    EXPECT_EQ(ViewOf(*grid).currentIndex().column(), 1);
    EXPECT_EQ(scrolls, 0);

    // The row has just two columns, so this Tab leaves the last cell for the first cell of the
    // next row. That makes the first scroll event, as the Tab before it stayed within the row.
    QTest::keyClick(&ViewOf(*grid), Qt::Key_Tab);

    EXPECT_EQ(dataSet.RecNo(), 2);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(ViewOf(*grid).currentIndex(), ViewOf(*grid).model()->index(1, 0));
}

} // namespace
} // namespace clientpick
