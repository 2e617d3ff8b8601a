#include "framework/TForm.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

namespace clientpick {
namespace {

class Memo : public ::testing::Test {
protected:
    Memo()
    {
        form.SetClientWidth(300);
        form.SetClientHeight(200);
        memo = &form.Create<TMemo>();
        memo->SetName("Memo1");
        memo->SetParent(&form);
        memo->SetBounds(1, 1, 200, 133);
        button = &form.Create<TbsSkinButton>();
        button->SetParent(&form);
        button->SetBounds(210, 8, 75, 25);
        button->OnClick = [this](TObject&) { ++clicks; };
    }

    void ShowWithFocus()
    {
        form.SetActiveControl(memo);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        ASSERT_TRUE(memo->Focused());
    }

    QPlainTextEdit& Editor() const { return *static_cast<QPlainTextEdit*>(memo->Widget()); }

    TForm form;
    TMemo* memo;
    TbsSkinButton* button;
    int clicks = 0;
};

TEST_F(Memo, aLineThatDoesNotExistReadsAsTheEmptyText)
{
    EXPECT_EQ(memo->Lines()[0], "");
    EXPECT_EQ(memo->Lines()[5], "");
    EXPECT_EQ(memo->Lines()[-1], "");
    EXPECT_EQ(memo->Lines().Count(), 0);
}

TEST_F(Memo, twoLinesAppendedToAnEmptyMemoEachEndWithCrLf)
{
    memo->Lines().Add("SELECT * FROM CUSTOMER");
    memo->Lines().Add("WHERE CUST_ID = 'A'");

    EXPECT_EQ(memo->Text(), "SELECT * FROM CUSTOMER\r\nWHERE CUST_ID = 'A'\r\n");
    EXPECT_EQ(memo->Lines()[0], "SELECT * FROM CUSTOMER");
    EXPECT_EQ(memo->Lines()[1], "WHERE CUST_ID = 'A'");
    EXPECT_EQ(memo->Lines().Count(), 2);
}

TEST_F(Memo, aLineAppendedAfterATextWithoutAFinalBreakStartsWithCrLf)
{
    memo->SetText("SELECT *");

    memo->Lines().Add("AND A = 1");

    EXPECT_EQ(memo->Text(), "SELECT *\r\nAND A = 1");
}

TEST_F(Memo, anyLineEndsFromCodeBecomeCrLf)
{
    memo->SetText("a\nb\rc\r\nd");

    EXPECT_EQ(memo->Text(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(memo->Lines()[2], "c");
}

TEST_F(Memo, aLongLineCountsAsTheSeveralLinesThatItWrapsInto)
{
    const std::string words = "SELECT CUST_ID, CUST_NAME, CUST_SNAME, CUST_CLASSID, SALES_ID, TEL_1, FAX FROM CUSTOMER";
    memo->SetText(words);

    const int count = memo->Lines().Count();
    std::string joined;
    for (int i = 0; i < count; ++i)
        joined += memo->Lines()[i];

    EXPECT_GT(count, 1);
    EXPECT_EQ(joined, words);
    EXPECT_EQ(memo->Lines()[count], "");

    form.Show();

    EXPECT_EQ(memo->Lines().Count(), count);
}

TEST_F(Memo, theOperatorsEnterStartsANewLineAndTabLeavesTheMemo)
{
    ShowWithFocus();

    QTest::keyClicks(&Editor(), "a");
    QTest::keyClick(&Editor(), Qt::Key_Return);
    QTest::keyClicks(&Editor(), "b");
    QTest::keyClick(&Editor(), Qt::Key_Escape);
    QTest::keyClick(&Editor(), Qt::Key_Tab);

    EXPECT_EQ(memo->Text(), "a\r\nb");
    EXPECT_TRUE(button->Focused());
    EXPECT_EQ(clicks, 0);
}

TEST_F(Memo, clearingEmptiesTheText)
{
    memo->Lines().Add("WHERE A = 1");

    memo->Clear();

    EXPECT_EQ(memo->Text(), "");
    EXPECT_EQ(memo->Lines()[0], "");
}

TEST_F(Memo, theMemoHasNoScrollBarsAndWrapsAtWords)
{
    EXPECT_EQ(Editor().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Editor().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Editor().lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

} // namespace
} // namespace clientpick
