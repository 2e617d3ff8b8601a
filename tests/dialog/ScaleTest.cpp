// The dialog at a display scale of 200 % (QT_SCALE_FACTOR=2, set before Qt starts): the search edit
// shows the current customer's text from its first character, also a name longer than the edit, and
// a text that fits whole after the operator typed it.

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include "controls/DBSearch.h"
#include "data/TClientDataSet.h"
#include "data/TField.h"
#include "framework/TbsSkinComboBox.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/QtTestRun.h"

namespace clientpick::testing {
namespace {

using AtDoubleScale = CreatedDialogTest;

// What of the edit's text lies outside its contents: empty when it shows whole.
std::string clipped(QLineEdit& edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const int width = edit.fontMetrics().horizontalAdvance(edit.text());
    // The character at the left end of the contents: the first one, unless the text is scrolled.
    const int atLeft = edit.cursorPositionAt(QPoint(contents.left() + 1, contents.center().y()));
    if (atLeft > 0)
        return "scrolled by " + std::to_string(atLeft) + " characters";
    if (edit.hasFocus() && width > contents.width())
        return "text of " + std::to_string(width) + " px in " + std::to_string(contents.width()) + " px";
    return {};
}

// Whether the edit's text is wider than its contents.
bool longerThanTheEdit(QLineEdit& edit)
{
    return edit.fontMetrics().horizontalAdvance(edit.text()) > edit.contentsRect().width();
}

TEST_F(AtDoubleScale, theSearchEditShowsTheCurrentCustomersTextWhole)
{
    ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), "2");
    showModal(*dialog, [&] {
        auto* edit = qobject_cast<QLineEdit*>(widgetNamed(*dialog, "SearchEdit1"));
        ASSERT_NE(edit, nullptr);
        const QString text = edit->text();
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(clipped(*edit), "") << text.toStdString() << " as the dialog opens";

        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QApplication::processEvents();
        EXPECT_EQ(edit->text(), text);
        EXPECT_EQ(clipped(*edit), "") << text.toStdString() << " typed";
        dialog->SetModalResult(mrCancel);
    });
}

TEST_F(AtDoubleScale, aNameLongerThanTheSearchEditShowsFromItsFirstCharacter)
{
    showModal(*dialog, [&] {
        auto* edit = qobject_cast<QLineEdit*>(widgetNamed(*dialog, "SearchEdit1"));
        ASSERT_NE(edit, nullptr);
        dialog->bsSkinComboBox1->SetItemIndex(1); // the names
        ASSERT_EQ(dialog->SearchEdit1->DataField(), "CUST_NAME");
        // The customers of group after group, until one's name is longer than the edit.
        TClientDataSet& groups = *dialog->ClientDataSet2;
        TClientDataSet& customers = *dialog->ClientDataSet1;
        for (groups.First(); !groups.Eof() && !longerThanTheEdit(*edit); groups.Next()) {
            for (customers.First(); !customers.Eof() && !longerThanTheEdit(*edit); customers.Next()) { }
        }
        ASSERT_TRUE(longerThanTheEdit(*edit)) << "no name is longer than the edit";
        QApplication::processEvents();
        EXPECT_EQ(clipped(*edit), "") << edit->text().toStdString();
        dialog->SetModalResult(mrCancel);
    });
}

} // namespace
} // namespace clientpick::testing

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    return clientpick::testing::runWidgetTests(argc, argv);
}
