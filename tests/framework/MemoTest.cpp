/*
 * These tests check how TMemo exposes its text in two forms: Text, with CRLF between lines, and
 * Lines, which counts the lines as they are displayed after wrapping. Text enters from code
 * through SetText and Lines().Add, or as an operator would enter it, through the QPlainTextEdit
 * underneath. The helper `displayed` gathers the wrapped lines so that a test can compare them
 * with the source text and see whether a word was split.
 */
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
        // The counter shows whether a key meant for the memo set off the button instead.
        button->OnClick = [this](TObject&) { ++clicks; };
    }

    void ShowWithFocus()
    {
        // The active control is chosen before the form is shown, so the memo has the focus once
        // the window becomes active; the key tests depend on that.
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

// The displayed lines joined back together, and whether any of them splits a word of the text.
struct Displayed {
    int count = 0;
    std::string joined;
    bool splitsAWord = false;
};

// Lines are joined without separators, so a wrapped paragraph must give back its exact source
// text. Hard line breaks are missing from the result.
Displayed displayed(const TMemo& memo)
{
    Displayed result;
    result.count = memo.Lines().Count();
    for (int i = 0; i < result.count; ++i) {
        const std::string line = memo.Lines()[i];
        // A split shows as two neighbouring lines with no blank on either side of the joint: "ab "
        // then "cd" is fine, "ab" then "cd" is a split. A hard break looks the same, so the flag
        // means something just for text of a single paragraph.
        if (i > 0 && !result.joined.empty() && result.joined.back() != ' ' && !line.empty() && line.front() != ' ')
            result.splitsAWord = true;
        result.joined += line;
    }
    return result;
}

const std::string kWords = "SELECT CUST_ID, CUST_NAME, CUST_SNAME, CUST_CLASSID, SALES_ID, TEL_1, FAX FROM CUSTOMER";

TEST_F(Memo, aLineThatDoesNotExistReadsAsTheEmptyText)
{
    // Indexes past the end and below zero give the empty text instead of an error.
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
    // The final CRLF does not count as the start of a third line.
    EXPECT_EQ(memo->Lines().Count(), 2);
}

TEST_F(Memo, aLineAppendedAfterATextWithoutAFinalBreakStartsWithCrLf)
{
    memo->SetText("SELECT *");

    memo->Lines().Add("AND A = 1");

    // Here the break goes in front of the new line and none follows it, unlike a line added to an
    // empty memo.
    EXPECT_EQ(memo->Text(), "SELECT *\r\nAND A = 1");
}

TEST_F(Memo, anyLineEndsFromCodeBecomeCrLf)
{
    // A lone LF, a lone CR and a CRLF pair each count as one break, so the pair must not turn into
    // two.
    memo->SetText("a\nb\rc\r\nd");

    EXPECT_EQ(memo->Text(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(memo->Lines()[2], "c");
}

TEST_F(Memo, aLongLineCountsAsTheSeveralLinesThatItWrapsInto)
{
    memo->SetText(kWords);

    const Displayed lines = displayed(*memo);

    EXPECT_GT(lines.count, 1);
    EXPECT_EQ(lines.joined, kWords);
    EXPECT_FALSE(lines.splitsAWord);
    EXPECT_EQ(memo->Lines()[lines.count], "");

    // The lines were counted before the form was visible, and showing it must not wrap the text
    // differently.
    form.Show();

    EXPECT_EQ(memo->Lines().Count(), lines.count);
}

TEST_F(Memo, aLineOfTwoHundredThousandCharactersWithoutASpaceWrapsIntoItsDisplayedLines)
{
    std::string blob;
    // The running alphabet makes a lost, repeated or misplaced piece show up in the comparison
    // with the joined lines.
    for (int i = 0; blob.size() < 200000; ++i)
        blob += static_cast<char>('a' + i % 26);
    // The words go in first, so the long run replaces a text that was wrapped at word boundaries.
    memo->SetText(kWords);
    memo->SetText(blob);

    const Displayed lines = displayed(*memo);

    EXPECT_GT(lines.count, 100);
    EXPECT_EQ(lines.joined, blob);
    EXPECT_EQ(memo->Lines()[0], blob.substr(0, memo->Lines()[0].size()));
    EXPECT_EQ(memo->Lines()[lines.count], "");

    form.Show();

    EXPECT_EQ(memo->Lines().Count(), lines.count);
}

TEST_F(Memo, wordsWrapAtWordBoundariesAgainOnceALongRunHasGone)
{
    const std::string run(5000, 'x');
    memo->SetText(kWords + "\r\n" + run);
    // The CRLF between the two paragraphs is absent here because Lines leaves breaks out.
    EXPECT_EQ(displayed(*memo).joined, kWords + run);

    memo->SetText(kWords);

    const Displayed lines = displayed(*memo);
    EXPECT_GT(lines.count, 1);
    EXPECT_EQ(lines.joined, kWords);
    EXPECT_FALSE(lines.splitsAWord);
}

TEST_F(Memo, aLongRunPastedByTheOperatorWrapsAndTheMemoGoesOnAsBefore)
{
    ShowWithFocus();
    const std::string run(200000, 'y');

    // The insertion goes straight to the editor and bypasses SetText. Processing events afterwards
    // lets work that was queued by the change finish before the text is read.
    Editor().insertPlainText(QString::fromStdString(run));
    QCoreApplication::processEvents();

    EXPECT_EQ(memo->Text(), run);
    EXPECT_EQ(displayed(*memo).joined, run);

    Editor().selectAll();
    QTest::keyClick(&Editor(), Qt::Key_Delete);
    Editor().insertPlainText(QString::fromStdString(kWords));
    QCoreApplication::processEvents();

    const Displayed lines = displayed(*memo);
    EXPECT_EQ(memo->Text(), kWords);
    EXPECT_GT(lines.count, 1);
    EXPECT_FALSE(lines.splitsAWord);
}

TEST_F(Memo, theOperatorsEnterStartsANewLineAndTabLeavesTheMemo)
{
    ShowWithFocus();

    QTest::keyClicks(&Editor(), "a");
    QTest::keyClick(&Editor(), Qt::Key_Return);
    QTest::keyClicks(&Editor(), "b");
    // Escape must neither add text nor take the focus away, since the Tab that follows has to
    // start from the memo.
    QTest::keyClick(&Editor(), Qt::Key_Escape);
    QTest::keyClick(&Editor(), Qt::Key_Tab);

    EXPECT_EQ(memo->Text(), "a\r\nb");
    EXPECT_TRUE(button->Focused());
    // Neither Return nor Escape may have reached the button as a click.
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
