/*
 * These tests press a menu button and check the popup that opens: where it appears, what choosing
 * an item does, and that dismissing it runs nothing. The press blocks until the menu closes, so
 * PressWith queues its work beforehand and that work runs while the menu is open. What it sees is
 * kept in fixture fields, which the tests read after the menu has gone.
 */
#include "framework/TForm.h"
#include "framework/TMenuItem.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPopupMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace clientpick {
namespace {

class MenuButton : public ::testing::Test {
protected:
    MenuButton()
    {
        form.SetClientWidth(500);
        form.SetClientHeight(300);
        menu = &form.Create<TbsSkinPopupMenu>();
        for (const char* caption : { "WHERE", "AND", "OR" }) {
            auto& item = form.Create<TMenuItem>();
            item.SetName(std::string(caption) + "1");
            item.SetCaption(caption);
            // `caption` is a pointer to a string literal, so the copy in the handler stays valid
            // after the loop ends.
            item.OnClick = [this, caption](TObject& sender) {
                EXPECT_EQ(static_cast<TMenuItem&>(sender).Caption(), caption);
                chosen.push_back(caption);
            };
            menu->Add(item);
        }
        button = &form.Create<TbsSkinMenuSpeedButton>();
        button->SetCaption("加上條件");
        button->SetParent(&form);
        button->SetBounds(373, 8, 67, 25);
        button->SetSkinPopupMenu(menu);
        form.Show();
        // ASSERT macros return from the function and cannot be used in a constructor, so a failure
        // here is recorded and the test continues.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    }

    // Presses the button; `whileOpen` runs from the menu's own loop.
    void PressWith(std::function<void(QMenu&)> whileOpen)
    {
        // The timer must be set before the click, as the click does not return while the menu is
        // open. `whileOpen` has to close the menu, or the press would not end.
        QTimer::singleShot(0, [this, whileOpen] {
            QMenu& open = menu->Menu();
            openAtOnce = open.isVisible();
            heldDown = button->Down();
            menuTopLeft = open.geometry().topLeft();
            whileOpen(open);
        });
        QTest::mouseClick(button->Widget(), Qt::LeftButton);
    }

    TForm form;
    TbsSkinPopupMenu* menu;
    TbsSkinMenuSpeedButton* button;
    std::vector<std::string> chosen;
    // Both flags start false, so a test that expects true also fails if the queued step has not
    // run.
    bool openAtOnce = false;
    bool heldDown = false;
    QPoint menuTopLeft;
};

TEST_F(MenuButton, thePressOpensTheMenuAtOnceUnderTheHeldDownButton)
{
    PressWith([](QMenu& open) { open.hide(); });

    EXPECT_TRUE(openAtOnce);
    EXPECT_TRUE(heldDown);
    // The menu's corner meets the lower left corner of the button, 25 pixels below its top, in
    // screen coordinates.
    EXPECT_EQ(menuTopLeft, button->Widget()->mapToGlobal(QPoint(0, button->Height())));
    EXPECT_FALSE(button->Down());
}

TEST_F(MenuButton, choosingAnItemRunsItsOnClick)
{
    PressWith([](QMenu& open) {
        // Index 1 is AND, following the order in which the constructor adds the items.
        QAction* andItem = open.actions().at(1);
        QTest::mouseClick(&open, Qt::LeftButton, {}, open.actionGeometry(andItem).center());
    });

    // Comparing the whole vector also rules out a second handler or a repeated call.
    EXPECT_EQ(chosen, std::vector<std::string> { "AND" });
}

TEST_F(MenuButton, dismissingTheMenuRunsNothing)
{
    PressWith([](QMenu& open) { QTest::keyClick(&open, Qt::Key_Escape); });

    EXPECT_TRUE(openAtOnce);
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(menu->Menu().isVisible());
}

TEST_F(MenuButton, theButtonTakesNoFocus)
{
    PressWith([](QMenu& open) { open.hide(); });

    EXPECT_EQ(button->Widget()->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(QApplication::focusWidget(), button->Widget());
}

} // namespace
} // namespace clientpick
