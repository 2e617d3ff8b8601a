/*
 * Builds one picture that shows the framework's controls together, filled with sample data. Two
 * packets made in memory feed two datasets, which data sources join to the two grids. The design
 * callback creates, nests and links the controls, with Place doing the repeated part.
 * RenderGallery then loads the packets, shows the form, lets Qt paint it, grabs the window and
 * paints the open drop-down list over the result. A QApplication must exist before the call.
 */
#include "Gallery.h"

#include "framework/TCustomEdit.h"
#include "framework/TDBGrid.h"
#include "framework/TForm.h"
#include "framework/TMemo.h"
#include "framework/TMenuItem.h"
#include "framework/TbsBusinessSkinForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinData.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TbsSkinPopupMenu.h"
#include "framework/TbsSkinScrollBar.h"
#include "framework/TbsSkinStdLabel.h"
#include "framework/TbsSkinTabSheet.h"
#include "framework/TbsStoredSkin.h"
#include "framework/TdxSpinEdit.h"

#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "protocol/PacketWriter.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <string>
#include <vector>

namespace clientpick::testing {

namespace {

// The size stays 0 for a column declared without one, such as the Integer COUNT below.
packet::FieldDesc Column(std::string name, packet::FieldKind kind, std::uint32_t size = 0)
{
    packet::FieldDesc field;
    field.name = std::move(name);
    field.kind = kind;
    field.size = size;
    return field;
}

// Builds 15 rows, each a two-character prefix and a count. The values of a row must be added in
// the order of the declared columns: text for ID, then the integer for COUNT.
std::string GroupPacket()
{
    packet::PacketWriter writer(packet::kFlagReadOnly,
        { Column("ID", packet::FieldKind::String, 2), Column("COUNT", packet::FieldKind::Integer) });
    const char* prefixes[] = { "台北", "新北", "桃園", "台中", "台南", "高雄", "基隆", "新竹", "嘉義", "宜蘭", "花蓮",
        "台東", "屏東", "苗栗", "彰化" };
    int count = 1280;
    for (const char* prefix : prefixes) {
        writer.beginRow();
        writer.addText(prefix);
        writer.addInt(count);
        writer.endRow();
        // Shrinks the count in integer arithmetic, so the rows differ: 1280 * 7 / 10 + 13 gives
        // 909, and the next rows get 649 and 467. Multiplying before dividing leaves just one
        // truncation.
        count = count * 7 / 10 + 13;
    }
    return writer.finish();
}

// Builds 12 customers, with no read-only flag. The id is generated and the other four cells come
// from the table in the order of the columns after CUST_ID, so a new column needs a new cell in
// each row and a wider array.
std::string CustomerPacket()
{
    packet::PacketWriter writer(0,
        { Column("CUST_ID", packet::FieldKind::String, 10), Column("CUST_NAME", packet::FieldKind::String, 12),
            Column("CUST_SNAME", packet::FieldKind::String, 6), Column("TEL_1", packet::FieldKind::String, 12),
            Column("SALES_NAME", packet::FieldKind::String, 6) });
    const char* names[][4] = {
        { "台北興業股份有限公司", "台北興業", "02-2345-6789", "陳志明" },
        { "台北精密工業社", "台北精密", "02-8765-4321", "林美玲" },
        { "台北大同貿易行", "大同貿易", "02-2555-0101", "王大衛" },
        { "台北永和食品行", "永和食品", "02-2922-3344", "陳志明" },
        { "台北東區電子材料", "東區電子", "02-2771-8899", "張雅婷" },
        { "台北松山物流", "松山物流", "02-2766-1234", "林美玲" },
        { "台北信義建設", "信義建設", "02-2720-5566", "黃俊傑" },
        { "台北北投溫泉館", "北投溫泉", "02-2891-7788", "王大衛" },
        { "台北士林文具", "士林文具", "02-2881-2233", "張雅婷" },
        { "台北內湖科技", "內湖科技", "02-2799-4455", "黃俊傑" },
        { "台北南港軟體園", "南港軟體", "02-2655-6677", "陳志明" },
        { "台北萬華老店", "萬華老店", "02-2302-8899", "林美玲" },
    };
    int id = 1;
    for (const auto& row : names) {
        writer.beginRow();
        // Gives C100001 for the first row and C100012 for the twelfth: seven characters, within
        // the ten declared for CUST_ID.
        writer.addText("C" + std::to_string(100000 + id++));
        for (const char* cell : row)
            writer.addText(cell);
        writer.endRow();
    }
    return writer.finish();
}

// Creates a control of kind T in the form, names it and places it.
template <class T>
T& Place(TForm& form, TWinControl& parent, const char* name, QRect bounds, TAlign align = alNone,
    TbsSkinData* skin = nullptr)
{
    T& control = form.Create<T>();
    control.SetName(name);
    // With an alignment such as alClient these bounds are just the starting size, as the layout
    // then fits the control to its parent.
    control.SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    control.SetParent(&parent);
    control.SetAlign(align);
    // A null skin skips the call at run time only. The call is still compiled for each T, so even
    // a plain control such as TMemo must offer SetSkinData to be placed here.
    if (skin)
        control.SetSkinData(skin);
    return control;
}

} // namespace

QImage RenderGallery()
{
    TClientDataSet groups("ClientDataSet2");
    TDataSource groupSource("DataSource2");
    groupSource.SetDataSet(&groups);
    TClientDataSet customers("ClientDataSet1");
    TDataSource customerSource("DataSource1");
    customerSource.SetDataSet(&customers);

    // Declared after the datasets and their sources, so it is destroyed before them and the
    // sources its grids were given are still alive at that moment.
    TForm form;
    TbsSkinData* skin = nullptr;
    // Filled in by the design callback and used after it, to open this one list for the picture.
    TbsSkinComboBox* dropped = nullptr;
    form.LoadDesign([&] {
        form.SetName("FrameworkGallery");
        form.SetCaption("ClientPick 控制項一覽 (Harbour skin)");
        form.SetBounds(40, 40, 100, 100);
        form.SetClientWidth(640);
        form.SetClientHeight(470);
        form.SetBorderIcons(0);
        skin = &form.Create<TbsSkinData>();
        auto& stored = form.Create<TbsStoredSkin>();
        stored.SetFileName("SKIN.INI");
        // The skin data gets its stored skin before the frame and the controls are pointed at it.
        skin->SetStoredSkin(&stored);
        auto& frame = form.Create<TbsBusinessSkinForm>(form);
        frame.SetSkinData(skin);
        frame.SetMenusSkinData(skin);

        auto& top = Place<TbsSkinPanel>(form, form, "topPanel", { 0, 0, 640, 37 }, alTop, skin);
        auto& label = Place<TbsSkinStdLabel>(form, top, "label", { 56, 12, 56, 13 });
        label.SetCaption("查詢欄位");
        auto& combo = Place<TbsSkinComboBox>(form, top, "combo", { 116, 8, 120, 20 }, alNone, skin);
        for (const char* entry : { "CUST_ID", "CUST_NAME", "CUST_SNAME", "TEL_1", "SALES_NAME" })
            combo.Items().Add(entry);
        // Indexes count from 0, so 1 selects CUST_NAME, the column that the sample text and the
        // memo's query go with.
        combo.SetItemIndex(1);
        auto& edit = Place<TbsSkinEdit>(form, top, "edit", { 241, 8, 121, 20 }, alNone, skin);
        edit.SetText("台北");
        auto& spin = Place<TdxSpinEdit>(form, top, "spin", { 8, 8, 41, 21 });
        spin.SetMinValue(1);
        spin.SetMaxValue(10);
        spin.SetText("2");
        auto& menuButton = Place<TbsSkinMenuSpeedButton>(form, top, "menuButton", { 370, 6, 80, 25 }, alNone, skin);
        menuButton.SetCaption("加上條件");
        auto& menu = form.Create<TbsSkinPopupMenu>();
        for (const char* caption : { "WHERE", "AND", "OR" }) {
            auto& item = form.Create<TMenuItem>();
            item.SetCaption(caption);
            menu.Add(item);
        }
        menuButton.SetSkinPopupMenu(&menu);
        auto& operators = Place<TbsSkinComboBox>(form, top, "operators", { 458, 8, 72, 20 }, alNone, skin);
        for (const char* entry : { "=", ">", "<", ">=", "<=", "<>", "Like", "Not Like" })
            operators.Items().Add(entry);
        // Index 6 is Like, the seventh entry.
        operators.SetItemIndex(6);
        dropped = &operators;
        auto& plainCombo = Place<TbsSkinComboBox>(form, top, "plainCombo", { 538, 8, 94, 20 }, alNone, skin);
        plainCombo.SetSkinDataName("no such element");
        plainCombo.Items().Add("plain look");
        plainCombo.SetItemIndex(0);

        auto& bottom = Place<TbsSkinPanel>(form, form, "buttonPanel", { 0, 429, 640, 41 }, alBottom, skin);
        auto& ok = Place<TbsSkinButton>(form, bottom, "okButton", { 208, 8, 75, 25 }, alNone, skin);
        ok.SetCaption("確定");
        auto& cancel = Place<TbsSkinButton>(form, bottom, "cancelButton", { 304, 8, 75, 25 }, alNone, skin);
        cancel.SetCaption("取消");
        auto& plainButton = Place<TbsSkinButton>(form, bottom, "plainButton", { 400, 8, 75, 25 });
        plainButton.SetCaption("重設");
        auto& hScroll = Place<TbsSkinScrollBar>(form, bottom, "loneScrollBar", { 500, 10, 130, 19 }, alNone, skin);
        hScroll.SetParams(30, 0, 100, 20);

        // Takes what the two edge panels leave of the client height: 470 - 37 - 41 = 392, the same
        // as its designed height.
        auto& middle = Place<TbsSkinPanel>(form, form, "middlePanel", { 0, 37, 640, 392 }, alClient, skin);
        auto& pages = Place<TbsSkinPageControl>(form, middle, "pages", { 1, 1, 638, 250 }, alTop, skin);
        pages.SetFont(TFont { "Arial", 14, clBtnText });
        auto& quick = Place<TbsSkinTabSheet>(form, pages, "quickTab", {});
        quick.SetCaption("快速查詢");
        auto& multi = Place<TbsSkinTabSheet>(form, pages, "multiTab", {});
        multi.SetCaption("多功查詢");
        auto& groupPanel = Place<TbsSkinPanel>(form, quick, "plainPanel", { 0, 0, 150, 200 }, alLeft);
        auto& groupGrid = Place<TDBGrid>(form, groupPanel, "groupGrid", { 1, 1, 148, 198 }, alClient);
        // Masking with the complement clears just the title row's option and keeps the other
        // defaults.
        groupGrid.SetOptions(kDefaultGridOptions & ~dgTitles);
        groupGrid.SetReadOnly(true);
        groupGrid.SetDataSource(&groupSource);
        auto& gridPanel = Place<TbsSkinPanel>(form, quick, "gridPanel", { 150, 0, 400, 200 }, alClient, skin);
        auto& bar2 = Place<TbsSkinScrollBar>(form, gridPanel, "hBar", { 1, 180, 300, 19 }, alBottom, skin);
        auto& customerGrid = Place<TbsSkinDBGrid>(form, gridPanel, "customerGrid", { 1, 1, 300, 180 }, alClient, skin);
        auto& bar5 = Place<TbsSkinScrollBar>(form, gridPanel, "vBar", { 380, 1, 19, 180 }, alRight, skin);
        bar5.SetKind(sbVertical);
        customerGrid.SetDataSource(&customerSource);
        // The bars are separate controls beside the grid in gridPanel. Attaching them lets the
        // grid show, hide and set them, so both must have been created by now.
        customerGrid.SetHScrollBar(&bar2);
        customerGrid.SetVScrollBar(&bar5);

        // Starts right below the page control, whose top of 1 and height of 250 end at 251.
        auto& memoPanel = Place<TbsSkinPanel>(form, middle, "memoPanel", { 1, 251, 638, 140 }, alClient);
        auto& memo = Place<TMemo>(form, memoPanel, "memo", { 1, 1, 636, 138 }, alClient);
        memo.SetFont(TFont { "Arial", 14, clBtnText });
        memo.Lines().Add("SELECT * FROM CUSTOMER");
        memo.Lines().Add("WHERE CUST_NAME Like '台北%'");
        // The two literals join into a single entry, long enough to wrap at the memo's width.
        memo.Lines().Add("AND SALES_NAME = '陳志明'  -- a memo wraps its long lines at its width instead of "
                         "scrolling sideways, and counts them as it shows them");
        form.SetActiveControl(&combo);
    });
    // The data comes after the design, when the grids are already linked to their sources, so it
    // reaches them as a change of their datasets.
    groups.SetData(GroupPacket());
    customers.SetData(CustomerPacket());
    // Opening leaves the dataset on its first record, so this lands on the third customer and the
    // grid shows a current row other than the top one.
    customers.MoveBy(2);

    form.Show();
    // A window that is not exposed in time ends in a null image, which callers have to test for.
    if (!QTest::qWaitForWindowExposed(form.Widget()))
        return {};
    // Lets waiting layout and paint events run, so that the grab shows the finished window.
    QApplication::processEvents();
    QImage picture = form.Widget()->grab().toImage();
    // The drop-down list is a window of its own: paint it where it opens.
    dropped->SetDroppedDown(true);
    QApplication::processEvents();
    // Without a visible list the picture is still returned, just without the drop-down on it.
    if (auto* list = dropped->Widget()->findChild<QListWidget*>(); list && list->window()->isVisible()) {
        QWidget* popup = list->window();
        // Both positions are in screen coordinates, so their difference is the place within the
        // picture: a list at (500, 100) over a form at (40, 64) is painted at (460, 36).
        const QPoint at = popup->geometry().topLeft() - form.Widget()->geometry().topLeft();
        QPainter painter(&picture);
        painter.drawPixmap(at, popup->grab());
    }
    dropped->SetDroppedDown(false);
    return picture;
}

} // namespace clientpick::testing
