/*
 * Checks that a grid's default column width follows the texts it holds and the font it shows them
 * in. The fixture links dataset, source and grid, and each test loads one-column packets. WidthFor
 * works out the expected width from the grid's live font, so no pixel count is fixed in the tests.
 */
#include "framework/TDBGrid.h"
#include "framework/TFont.h"
#include "framework/TForm.h"

#include "data/TClientDataSet.h"
#include "data/TDataSource.h"
#include "protocol/PacketWriter.h"

#include <QFontMetrics>
#include <QTableView>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace clientpick {
namespace {

// One narrow text column NAME (5 characters declared), so its default width follows its texts.
std::string NamePacket(const std::vector<std::string>& names)
{
    packet::FieldDesc name;
    name.name = "NAME";
    name.kind = packet::FieldKind::String;
    name.size = 5;
    packet::PacketWriter writer(packet::kFlagReadOnly, { name });
    for (const std::string& text : names) {
        writer.beginRow();
        writer.addText(text);
        writer.endRow();
    }
    return writer.finish();
}

class GridColumnWidth : public ::testing::Test {
protected:
    GridColumnWidth()
    {
        source.SetDataSet(&dataSet);
        grid = &form.Create<TDBGrid>();
        grid->SetParent(&form);
        grid->SetOptions(kDefaultGridOptions & ~dgTitles);
        grid->SetDataSource(&source);
    }

    QFontMetrics Metrics() const { return QFontMetrics(static_cast<QTableView*>(grid->FocusWidget())->font()); }

    // The default width of NAME over these texts in the grid's font now: at least its 5 digits.
    int WidthFor(const std::vector<std::string>& texts) const
    {
        // With digits 7 pixels wide the floor is 5 * 7 + 4 = 39; a text 60 pixels wide needs 60 +
        // 8 = 68, and the larger one wins.
        int width = 5 * Metrics().horizontalAdvance(QLatin1Char('0')) + 4;
        for (const std::string& text : texts)
            width = std::max(width, Metrics().horizontalAdvance(QString::fromStdString(text)) + 8);
        return width;
    }

    TClientDataSet dataSet { "ClientDataSet2" };
    TDataSource source { "DataSource2" };
    // Declared after the dataset and the source, so it is destroyed while both still exist.
    TForm form;
    TDBGrid* grid = nullptr;
};

TEST_F(GridColumnWidth, aColumnIsMeasuredAgainInANewFontAfterItsTextsWereMeasuredInTheOldOne)
{
    const std::vector<std::string> names { "王", "台北市中正區重慶南路", "李" };
    dataSet.SetData(NamePacket(names));
    const int before = grid->ShownColumnWidth(0);
    ASSERT_EQ(before, WidthFor(names));

    TFont large;
    large.Height = -28;
    // No data is loaded again after this, so a width kept from the old font would fail the checks
    // below. WidthFor already measures in the new font there.
    grid->SetFont(large);

    EXPECT_EQ(grid->ShownColumnWidth(0), WidthFor(names));
    EXPECT_GT(grid->ShownColumnWidth(0), before);
}

TEST_F(GridColumnWidth, aReopenedListIsMeasuredByItsOwnTexts)
{
    dataSet.SetData(NamePacket({ "台北市中正區重慶南路" }));
    // The second list is shorter than the first, so a width left over from the first would come
    // out too large.
    dataSet.SetData(NamePacket({ "王大", "Li" }));

    EXPECT_EQ(grid->ShownColumnWidth(0), WidthFor({ "王大", "Li" }));
}

} // namespace
} // namespace clientpick
