/*
 * Tests the button that opens a popup menu, by mouse press and by keys pressed in other controls.
 * An open menu runs its own event loop inside the simulated click or key, so the test posts its
 * steps beforehand with zero timers, and they run from within that loop. They record the state of
 * the button and the menu and then close the menu, which lets the click or key return. The items'
 * OnClick handlers collect the captions chosen for the final checks.
 */
#include "framework/TForm.h"
#include "framework/TMemo.h"
#include "framework/TMenuItem.h"
#include "framework/TbsSkinEdit.h"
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
            // The caption pointer can be captured as it is, because it refers to a string literal.
            // The check makes sure that the sender is the item chosen and not the menu or the
            // button.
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
        // An EXPECT, because GoogleTest's fatal ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    }

    // Presses the button; `whileOpen` runs from the menu's own loop.
    void PressWith(std::function<void(QMenu&)> whileOpen)
    {
        // Must be set before the click, which returns only once the menu is closed. The state is
        // recorded before whileOpen runs, because whileOpen has to close the menu and that changes
        // it.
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
    bool openAtOnce = false;
    bool heldDown = false;
    QPoint menuTopLeft;
};

TEST_F(MenuButton, thePressOpensTheMenuAtOnceUnderTheHeldDownButton)
{
    PressWith([](QMenu& open) { open.hide(); });

    EXPECT_TRUE(openAtOnce);
    EXPECT_TRUE(heldDown);
    // The menu's top left corner meets the button's bottom left one, 25 pixels below the button's
    // top.
    EXPECT_EQ(menuTopLeft, button->Widget()->mapToGlobal(QPoint(0, button->Height())));
    EXPECT_FALSE(button->Down());
}

TEST_F(MenuButton, choosingAnItemRunsItsOnClick)
{
    PressWith([](QMenu& open) {
        // Index 1 is the second item in the order the fixture added them, AND.
        QAction* andItem = open.actions().at(1);
        QTest::mouseClick(&open, Qt::LeftButton, {}, open.actionGeometry(andItem).center());
    });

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
    // The press must leave the keyboard focus where it was, so that the user can go on typing in
    // the field.
    EXPECT_NE(QApplication::focusWidget(), button->Widget());
}

// A key pressed in a control that opens the menu: the menu comes up under the held-down button with
// its first item chosen, and the arrow keys and Enter pick an item; other keys stay the control's.
struct MenuKey {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Chooses the memo as the control that gets the key; otherwise it is the edit.
    bool inMemo;
    bool opens;
};

class MenuKeys : public MenuButton, public ::testing::WithParamInterface<MenuKey> {
protected:
    MenuKeys()
    {
        edit = &form.Create<TbsSkinEdit>();
        edit->SetParent(&form);
        edit->SetBounds(264, 9, 105, 20);
        memo = &form.Create<TMemo>();
        memo->SetParent(&form);
        memo->SetBounds(0, 50, 500, 200);
        // Only controls registered here pass their menu keys to the button.
        button->AddMenuKeyControl(*edit);
        button->AddMenuKeyControl(*memo);
    }

    TbsSkinEdit* edit;
    TMemo* memo;
};

TEST_P(MenuKeys, openTheMenuFromTheControlsGivenAndTheArrowsAndEnterChoose)
{
    // The cast gives both branches a common type, as the edit and the memo are different classes.
    TWinControl& control = GetParam().inMemo ? static_cast<TWinControl&>(*memo) : *edit;
    control.SetFocus();
    bool opened = false;
    QString firstChosen;
    // Owns both timers and is destroyed before the locals they write to, so a timer that has not
    // fired by the end never runs.
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
        // The first item is chosen once the menu is up, from the menu's own loop.
        QTimer::singleShot(0, &guard, [&] {
            // Null in the rows where the key opens nothing; opened then stays false.
            auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!open)
                return;
            opened = true;
            heldDown = button->Down();
            firstChosen = open->activeAction() ? open->activeAction()->text() : QString();
            // The menu starts on WHERE, so one step down and Enter choose AND.
            QTest::keyClick(open, Qt::Key_Down);
            QTest::keyClick(open, Qt::Key_Return);
        });
    });

    // Sent to the widget that really takes the keyboard input for the control. If the menu opens
    // in here, the timers above run in its loop.
    QTest::keyClick(control.FocusWidget(), GetParam().key, GetParam().modifiers);
    // Where no menu opens, no inner loop has run the timers, so they get their turn here.
    QApplication::processEvents();

    EXPECT_EQ(opened, GetParam().opens) << GetParam().what;
    if (GetParam().opens) {
        EXPECT_TRUE(heldDown);
        EXPECT_EQ(firstChosen, QStringLiteral("WHERE"));
        EXPECT_EQ(chosen, std::vector<std::string> { "AND" });
        EXPECT_FALSE(button->Down());
        // The focus must be back in the control the key was pressed in.
        EXPECT_EQ(QApplication::focusWidget(), control.FocusWidget());
    } else {
        EXPECT_TRUE(chosen.empty());
    }
}

// The last two rows are the counterexamples: Down needs Alt to open the menu, and without it or
// with Ctrl the key stays with the control.
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeys,
    ::testing::Values(MenuKey { "Alt+Down in the edit", Qt::Key_Down, Qt::AltModifier, false, true },
        MenuKey { "the menu key in the edit", Qt::Key_Menu, Qt::NoModifier, false, true },
        MenuKey { "Alt+Down in the memo", Qt::Key_Down, Qt::AltModifier, true, true },
        MenuKey { "the menu key in the memo", Qt::Key_Menu, Qt::NoModifier, true, true },
        MenuKey { "Down alone in the memo moves its caret", Qt::Key_Down, Qt::NoModifier, true, false },
        MenuKey { "Ctrl+Down in the edit", Qt::Key_Down, Qt::ControlModifier, false, false }));

} // namespace
} // namespace clientpick
