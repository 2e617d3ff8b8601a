// The dialog as assistive technology reads it through Qt's accessibility interfaces: every control's
// role, name and value, the value-changed events when the operator or code changes one, and the
// component names of the popup menu.

#include <set>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include "controls/DBSearch.h"
#include "framework/TMemo.h"
#include "framework/TbsBusinessSkinForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPopupMenu.h"
#include "framework/TbsSkinTabSheet.h"
#include "framework/TdxSpinEdit.h"
#include "tests/dialog/DialogFixture.h"

namespace clientpick::testing {
namespace {

// The interface of a control: of its widget, or of the part that Qt describes (a grid's view).
QAccessibleInterface* interfaceOf(TFormClientPick& dialog, const char* name)
{
    // Null when the dialog has no widget of that name, which callers can assert on.
    QWidget* widget = widgetNamed(dialog, name);
    if (!widget)
        return nullptr;
    // A grid's own widget is only the frame around the view that takes the focus, and the view is
    // what Qt describes as a table. For other controls the cast gives null and the widget stays as
    // it is.
    if (auto* control = dynamic_cast<TCustomDBGrid*>(TControl::FromWidget(widget)))
        widget = control->FocusWidget();
    return QAccessible::queryAccessibleInterface(widget);
}

// The value-changed events that reach the accessibility layer while it lives.
class AccessibleEvents {
public:
    // Holds copies, because the event and possibly its object are gone once the handler has
    // returned.
    struct Event {
        std::string object;
        QString value;
    };

    AccessibleEvents()
    {
        // Must be set before the handler is installed: Qt takes a plain function pointer, so the
        // lambda can capture nothing and finds its instance only through this pointer.
        s_current = this;
        QAccessible::setActive(true);
        // The earlier handler is kept for the destructor to put back. Until then it receives no
        // events, since this one does not pass them on.
        m_previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() != QAccessible::ValueChanged || !s_current)
                return;
            QObject* object = event->object();
            // The cast is valid only because the type was tested above; other events are of other
            // classes.
            const auto* change = static_cast<QAccessibleValueChangeEvent*>(event);
            s_current->m_events.push_back(
                { object ? object->objectName().toStdString() : std::string(), change->value().toString() });
        });
    }
    ~AccessibleEvents()
    {
        // The handler is taken out first, so no event can arrive after s_current is cleared.
        QAccessible::installUpdateHandler(m_previous);
        QAccessible::setActive(false);
        s_current = nullptr;
    }
    // A copy would restore the handler a second time and clear s_current while the first object
    // still lives.
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    // The values told for one widget's object name, oldest first.
    std::vector<QString> ValuesOf(const std::string& object) const
    {
        std::vector<QString> values;
        for (const Event& e : m_events)
            if (e.object == object)
                values.push_back(e.value);
        return values;
    }

private:
    // One pointer for the whole program, so only one instance may live at a time.
    static inline AccessibleEvents* s_current = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
    std::vector<Event> m_events;
};

using DialogAccessibility = DialogTest;

// Every object that assistive technology reaches under root, root included.
void collectInterfaces(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& out)
{
    // Also takes care of children reported as null. The limit of 5000 ends the walk if the tree is
    // endless, for instance when a child leads back to its parent.
    if (!root || !root->isValid() || out.size() > 5000)
        return;
    out.push_back(root);
    for (int i = 0; i < root->childCount(); ++i)
        collectInterfaces(root->child(i), out);
}

TEST_F(DialogAccessibility, noNameOrDescriptionIsAComponentNameAndEveryFocusableControlSaysWhatItDoes)
{
    auto dialog = createDialog();
    dialog->Show();
    std::vector<QAccessibleInterface*> all;

    collectInterfaces(QAccessible::queryAccessibleInterface(dialog->Widget()), all);

    // Proves that the walk got past the top level; with an almost empty list the loop below would
    // pass without testing much.
    ASSERT_GT(all.size(), 30u);
    std::set<QString> componentNames;
    for (const QWidget* widget : dialog->Widget()->findChildren<QWidget*>()) {
        // Unnamed widgets are left out. An empty string in the set would make every control
        // without a description fail.
        if (!widget->objectName().isEmpty())
            componentNames.insert(widget->objectName());
    }
    for (QAccessibleInterface* iface : all) {
        const QObject* object = iface->object();
        // Parts without a QObject of their own, such as the cells of a table, are reported by
        // their accessible name.
        const QString who = object ? object->objectName() : iface->text(QAccessible::Name);
        EXPECT_FALSE(componentNames.count(iface->text(QAccessible::Name))) << who.toStdString();
        EXPECT_FALSE(componentNames.count(iface->text(QAccessible::Description))) << who.toStdString();
    }
    for (const char* control : { "bsSkinComboBox1", "dxSpinEdit1", "SearchEdit1", "DBGrid1", "bsSkinDBGrid1",
             "bsSkinComboBox2", "bsSkinComboBox3", "bsSkinEdit1", "bsSkinButton3", "bsSkinButton4", "Memo1",
             "bsSkinDBGrid2", "bsSkinButton1", "bsSkinButton2", "bsSkinMenuSpeedButton1" }) {
        EXPECT_FALSE(interfaceOf(*dialog, control)->text(QAccessible::Description).isEmpty()) << control;
    }
}

TEST_F(DialogAccessibility, everyControlTellsItsRoleNameAndValue)
{
    auto dialog = createDialog();
    dialog->Show();
    const QString groupingField = QString::fromStdString(dialog->bsSkinComboBox1->Text());
    // The expected value comes from the dialog itself, so without this an empty box would match an
    // empty accessible value and prove nothing.
    ASSERT_FALSE(groupingField.isEmpty());
    struct Expected {
        const char* control;
        QAccessible::Role role;
        QString name;
        QString value; // checked when not null
    };
    const Expected expected[] = {
        { "bsSkinComboBox1", QAccessible::ComboBox, "查詢欄位", groupingField },
        { "bsSkinComboBox2", QAccessible::ComboBox, "條件欄位",
            QString::fromStdString(dialog->bsSkinComboBox2->Text()) },
        { "bsSkinComboBox3", QAccessible::ComboBox, "比較", "=" },
        { "dxSpinEdit1", QAccessible::SpinBox, "前置字數", "1" },
        { "SearchEdit1", QAccessible::EditableText, "搜尋", QString::fromStdString(dialog->SearchEdit1->Text()) },
        { "bsSkinEdit1", QAccessible::EditableText, "條件值", "" },
        { "Memo1", QAccessible::EditableText, "條件敘述", "" },
        { "bsSkinButton1", QAccessible::Button, "確定", {} },
        { "bsSkinButton2", QAccessible::Button, "取消", {} },
        { "bsSkinButton3", QAccessible::Button, "查詢", {} },
        { "bsSkinButton4", QAccessible::Button, "重設", {} },
        { "bsSkinMenuSpeedButton1", QAccessible::ButtonMenu, "加上條件", {} },
        { "bsSkinStdLabel1", QAccessible::StaticText, "查詢欄位", {} },
        { "bsSkinStdLabel2", QAccessible::StaticText, "查詢欄位", {} },
        { "bsSkinPageControl1", QAccessible::PageTabList, "查詢方式", "快速查詢" },
        { "bsSkinTabSheet1", QAccessible::PropertyPage, "快速查詢", {} },
        { "bsSkinTabSheet2", QAccessible::PropertyPage, "多功查詢", {} },
        { "bsSkinPanel4", QAccessible::Pane, "", {} },
        { "DBGrid1", QAccessible::Table, "群組", {} },
        { "bsSkinDBGrid1", QAccessible::Table, "客戶", {} },
        { "bsSkinDBGrid2", QAccessible::Table, "查詢結果", {} },
        { "bsSkinScrollBar5", QAccessible::ScrollBar, "垂直捲軸", {} },
    };

    for (const Expected& e : expected) {
        // Names the control in each failure message, as the checks below are the same for all
        // rows.
        SCOPED_TRACE(e.control);
        QAccessibleInterface* iface = interfaceOf(*dialog, e.control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), e.role);
        EXPECT_EQ(iface->text(QAccessible::Name), e.name);
        // A null QString differs from an empty one: {} in the table skips the check, while ""
        // demands that the value be empty, as for the condition edit and the memo.
        if (!e.value.isNull()) {
            EXPECT_EQ(iface->text(QAccessible::Value), e.value);
        }
    }
    // The selector must also offer its text through the text interface, where -1 as the end asks
    // for everything.
    QAccessibleTextInterface* shown = interfaceOf(*dialog, "bsSkinComboBox3")->textInterface();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(0, -1), "=");
    QAccessibleInterface* bar = interfaceOf(*dialog, "bsSkinScrollBar5");
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 0);
}

TEST_F(DialogAccessibility, theSpinEditTellsItsNumberAndBoundsAndItsTwoButtonsStepIt)
{
    auto dialog = createDialog();
    dialog->Show();
    QAccessibleInterface* spin = interfaceOf(*dialog, "dxSpinEdit1");
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(spin->valueInterface(), nullptr);

    // The start value equals the minimum, so the steps below have to begin with an upward one to
    // have an effect.
    EXPECT_EQ(spin->valueInterface()->currentValue().toInt(), 1);
    EXPECT_EQ(spin->valueInterface()->minimumValue().toInt(), 1);
    EXPECT_EQ(spin->valueInterface()->maximumValue().toInt(), dialog->dxSpinEdit1->MaxValue());
    // The children are reached by index below: the edit field, then the button that increases,
    // then the one that decreases. A wrong count must stop the test first.
    ASSERT_EQ(spin->childCount(), 3);
    EXPECT_EQ(spin->child(0)->role(), QAccessible::EditableText);
    QAccessibleInterface* up = spin->child(1);
    QAccessibleInterface* down = spin->child(2);
    EXPECT_EQ(up->role(), QAccessible::Button);
    EXPECT_EQ(up->text(QAccessible::Name), "增加");
    EXPECT_EQ(down->role(), QAccessible::Button);
    EXPECT_EQ(down->text(QAccessible::Name), "減少");
    // Walking up from a child and down to it must agree, or assistive technology would lose its
    // place in the tree.
    EXPECT_EQ(up->parent(), spin);
    EXPECT_EQ(spin->indexOfChild(down), 2);
    EXPECT_TRUE(spin->rect().contains(up->rect()));
    ASSERT_NE(up->actionInterface(), nullptr);

    up->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    up->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    down->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    // From 1, two presses up and one down give 1 + 1 + 1 - 1 = 2. The control and its accessible
    // value are both compared, since either could lag behind the other.
    EXPECT_EQ(dialog->dxSpinEdit1->Text(), "2");
    EXPECT_EQ(spin->text(QAccessible::Value), "2");
}

TEST_F(DialogAccessibility, changesOfSelectorsSpinEditAndPageReachTheAccessibilityLayer)
{
    auto dialog = createDialog();
    // Created after the dialog, so values set during its construction are not recorded, and
    // destroyed before it.
    AccessibleEvents events;

    // Qt hands events on only while a platform accessibility layer is active (AT-SPI on X11; the
    // offscreen platform has none): scripts/accessibility-check.sh runs this test on Xvfb with one.
    // The AT-SPI bridge turns active once its bus has answered.
    for (int i = 0; i < 100 && !QAccessible::isActive() && QGuiApplication::platformName() != "offscreen"; ++i)
        QTest::qWait(50);
    // The wait above lasts at most 100 times 50 ms, five seconds, and is skipped on the offscreen
    // platform. Without an active layer no events would arrive, so the test is skipped and does
    // not fail.
    if (!QAccessible::isActive())
        GTEST_SKIP() << "no platform accessibility layer on " << QGuiApplication::platformName().toStdString();
    // The steps run while the dialog is open. They mix changes by the operator, with keys and
    // mouse, and one made by code, because both must be announced. The cancel button comes last to
    // close the dialog.
    showModal(*dialog, [&] {
        QTest::keyClick(dialog->bsSkinComboBox3->FocusWidget(), Qt::Key_Down);
        dialog->bsSkinComboBox3->SetItemIndex(6);
        QTest::keyClick(dialog->dxSpinEdit1->FocusWidget(), Qt::Key_Up);
        QTabBar* tabs = dialog->bsSkinPageControl1->Widget()->findChild<QTabBar*>();
        // Tabs count from 0, so this is the second page.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        dialog->bsSkinButton2->Click();
    });

    // Whole lists are compared, so a value announced twice fails just like one that is missing.
    // The Down key moves the selector from "=" to ">", and index 6 is "Like".
    EXPECT_EQ(events.ValuesOf("bsSkinComboBox3"), (std::vector<QString> { ">", "Like" }));
    EXPECT_EQ(events.ValuesOf("dxSpinEdit1"), (std::vector<QString> { "2" }));
    EXPECT_EQ(events.ValuesOf("bsSkinPageControl1"), (std::vector<QString> { "多功查詢" }));
}

TEST_F(DialogAccessibility, theFrameAndThePopupMenuCarryTheirNames)
{
    auto dialog = createDialog();
    dialog->Show();
    QWidget* bar = dialog->bsBusinessSkinForm1->CaptionBar();

    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(bar);
    // If the caption bar has no such child, the null passes through and the assertion below
    // reports it.
    QAccessibleInterface* close = QAccessible::queryAccessibleInterface(bar->findChild<QWidget*>("close"));
    QMenu& menu = dialog->bsSkinPopupMenu1->Menu();

    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->role(), QAccessible::TitleBar);
    EXPECT_EQ(caption->text(QAccessible::Name), "客戶查詢");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->role(), QAccessible::Button);
    EXPECT_EQ(close->text(QAccessible::Name), "關閉");
    // Here the component names are wanted: they are the Qt object names of the menu and its
    // actions, not the accessible names that assistive technology reads out.
    EXPECT_EQ(menu.objectName(), "bsSkinPopupMenu1");
    QStringList actions;
    for (QAction* action : menu.actions())
        actions << action->objectName();
    // The order counts, and a separator would add an empty name, so the menu must consist of
    // exactly these three actions.
    EXPECT_EQ(actions, (QStringList { "WHERE1", "AND1", "OR1" }));
}

} // namespace
} // namespace clientpick::testing
