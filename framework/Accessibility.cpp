#include "framework/Accessibility.h"
#include "framework/Accessibility_p.h"
#include "framework/PartAccessible_p.h"

#include "framework/BlockingCall.h"
#include "framework/TApplication.h"
#include "framework/TCustomDBGrid.h"
#include "framework/TableAccessible_p.h"
#include "framework/TbsBusinessSkinForm_p.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinComboBox_p.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPageControl_p.h"
#include "framework/TbsSkinPanel_p.h"
#include "framework/TbsSkinScrollBar.h"
#include "framework/TbsSkinStdLabel.h"
#include "framework/TbsSkinTabSheet.h"
#include "framework/TdxSpinEdit.h"
#include "framework/TdxSpinEdit_p.h"
#include "framework/TextConv.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

namespace clientpick::detail {

namespace {

// How far left of a control its label may end, in pixels.
constexpr int kLabelGap = 24;

// The widget properties that keep what a design says of a control for assistive technology.
constexpr const char* kDesignName = "clientpickAccessibleName";
constexpr const char* kDesignDescription = "clientpickAccessibleDescription";

QString DesignText(const TControl& control, const char* property)
{
    const QWidget* widget = control.Widget();
    return widget ? widget->property(property).toString() : QString();
}

// Gives null for a null object and for one that is not a widget, so callers can pass whatever Qt
// hands them.
TControl* ControlOf(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? TControl::FromWidget(widget) : nullptr;
}

// A control drawn by the framework itself: role, name and value from the control.
class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const TControl* control = TControl::FromWidget(widget());
        switch (t) {
        case QAccessible::Name:
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            return control ? AccessibleNameOf(*control) : QString();
        case QAccessible::Value:
            return Value();
        case QAccessible::Description:
            return widget()->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

protected:
    // The value that assistive technology reads; none by default.
    virtual QString Value() const { return {}; }
};

// A selector: a combo box whose value is its shown text (also offered as read-only text, which is how
// AT-SPI readers read a combo box's entry); its press opens the drop-down.
class SelectorAccessible : public ControlAccessible, public QAccessibleTextInterface {
public:
    explicit SelectorAccessible(QWidget* widget)
        : ControlAccessible(widget, QAccessible::ComboBox)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the text interface is a second base class at its own address
        // in the object. Qt turns the void pointer straight back into that type, so returning a
        // plain this would point at the wrong part.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return ControlAccessible::interface_cast(type);
    }

    // The shown text, read only.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    // Returns the part from startOffset up to, but not including, endOffset. This overload would
    // hide the inherited text() that takes a QAccessible::Text, which is why the using declaration
    // further down brings that one back.
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = Value();
        // A negative or too large end means the end of the text, and the start is then held
        // between 0 and that end. With "ABCD", (1, -1) gives "BCD" and (6, 2) gives an empty
        // string. Fixing the end first also keeps the clamp's upper bound from being below its
        // lower one.
        if (endOffset < 0 || endOffset > shown.size())
            endOffset = static_cast<int>(shown.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return shown.mid(startOffset, endOffset - startOffset);
    }
    QRect characterRect(int) const override { return {}; }
    int characterCount() const override { return static_cast<int>(Value().size()); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }
    using ControlAccessible::text;

    QAccessible::State state() const override
    {
        QAccessible::State s = ControlAccessible::state();
        s.hasPopup = true;
        s.expandable = true;
        // Expanded and collapsed are set as a pair, so a reader never sees both; without a
        // selector neither is set.
        if (const TbsSkinComboBox* selector = Selector()) {
            s.expanded = selector->DroppedDown();
            s.collapsed = !selector->DroppedDown();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        // The two names added here are the ones that doAction() handles itself; the inherited ones
        // go on to the base class there.
        return QAccessibleWidget::actionNames()
            << QAccessibleActionInterface::showMenuAction() << QAccessibleActionInterface::pressAction();
    }

    void doAction(const QString& action) override
    {
        TbsSkinComboBox* selector = Selector();
        if (selector
            && (action == QAccessibleActionInterface::showMenuAction()
                || action == QAccessibleActionInterface::pressAction())) {
            RunAfterBlockingCall([widget = QPointer<QWidget>(widget()), selector] {
                if (widget)
                    Application().Dispatch([&] { selector->SetDroppedDown(!selector->DroppedDown()); });
            });
            return;
        }
        QAccessibleWidget::doAction(action);
    }

protected:
    QString Value() const override
    {
        const TbsSkinComboBox* selector = Selector();
        return selector ? ToQString(selector->Text()) : QString();
    }

private:
    // Null when the widget has no control or one of another type, and each caller tests for that.
    TbsSkinComboBox* Selector() const { return dynamic_cast<TbsSkinComboBox*>(TControl::FromWidget(widget())); }
};

class SpinEditAccessible;

// One of the spin edit's two buttons: they are drawn, not widgets, so they are children of the spin
// edit's interface of their own; pressing one steps the spin edit as a click does.
class SpinButtonAccessible : public PartAccessible, public QAccessibleActionInterface {
public:
    SpinButtonAccessible(SpinEditView* view, int direction)
        : PartAccessible(view)
        , m_view(view)
        , m_direction(direction)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_direction > 0 ? QStringLiteral("增加") : QStringLiteral("減少");
        return {};
    }
    QRect rect() const override
    {
        if (!m_view)
            return {};
        const QRect local = m_view->ButtonRect(m_direction);
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_view || !m_view->isVisible())
            s.invisible = true;
        if (m_view && !m_view->isEnabled())
            s.disabled = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        if (m_view && action == pressAction()) {
            RunAfterBlockingCall([view = m_view, direction = m_direction] {
                if (view)
                    view->PressButton(direction);
            });
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SpinEditView> m_view;
    int m_direction;
};

// The spin edit: a spin box whose value is the shown text and its number within the bounds; its
// children are the text part and the two buttons.
class SpinEditAccessible : public ControlAccessible, public QAccessibleValueInterface {
public:
    explicit SpinEditAccessible(SpinEditView* view)
        : ControlAccessible(view, QAccessible::SpinBox)
        , m_up(new SpinButtonAccessible(view, +1))
        , m_down(new SpinButtonAccessible(view, -1))
    {
        // Registering hands the interface to Qt, which gives back an id. The destructor therefore
        // releases both buttons through their ids and never with delete; m_up and m_down are only
        // borrowed pointers.
        m_upId = QAccessible::registerAccessibleInterface(m_up);
        m_downId = QAccessible::registerAccessibleInterface(m_down);
    }

    ~SpinEditAccessible() override
    {
        QAccessible::deleteAccessibleInterface(m_upId);
        QAccessible::deleteAccessibleInterface(m_downId);
    }

    int childCount() const override { return 3; }
    QAccessibleInterface* child(int index) const override
    {
        // The positions are fixed: 0 for the text part, 1 for up and 2 for down. indexOfChild()
        // must give the same numbers, and childCount() must match them, or readers lose their way
        // among the children.
        switch (index) {
        case 0:
            return QAccessible::queryAccessibleInterface(&View().LineEdit());
        case 1:
            return m_up;
        case 2:
            return m_down;
        default:
            return nullptr;
        }
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == m_up)
            return 1;
        if (child == m_down)
            return 2;
        // The text part has an interface that Qt makes, so it is recognised by the object behind
        // it and not by a stored pointer.
        if (child && child->object() == &View().LineEdit())
            return 0;
        return -1;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return ControlAccessible::interface_cast(type);
    }

    QVariant currentValue() const override { return SpinEdit() ? SpinEdit()->Value() : 0; }
    void setCurrentValue(const QVariant& value) override
    {
        // The number enters as text, 7 as "7". A variant that holds no number becomes "0", because
        // toInt() then returns 0.
        if (TdxSpinEdit* spin = SpinEdit())
            Application().Dispatch([&] { spin->SetText(std::to_string(value.toInt())); });
    }
    QVariant maximumValue() const override { return SpinEdit() ? SpinEdit()->MaxValue() : 0; }
    QVariant minimumValue() const override { return SpinEdit() ? SpinEdit()->MinValue() : 0; }
    QVariant minimumStepSize() const override { return 1; }

protected:
    QString Value() const override { return SpinEdit() ? ToQString(SpinEdit()->Text()) : QString(); }

private:
    // A static cast is enough because the constructor accepts nothing but a SpinEditView.
    SpinEditView& View() const { return *static_cast<SpinEditView*>(widget()); }
    TdxSpinEdit* SpinEdit() const { return dynamic_cast<TdxSpinEdit*>(TControl::FromWidget(widget())); }

    SpinButtonAccessible* m_up;
    SpinButtonAccessible* m_down;
    QAccessible::Id m_upId = 0;
    QAccessible::Id m_downId = 0;
};

// The page control: a list of page tabs whose value is the caption of the page in front.
class PageControlAccessible : public ControlAccessible {
public:
    explicit PageControlAccessible(QWidget* widget)
        : ControlAccessible(widget, QAccessible::PageTabList)
    {
    }

protected:
    QString Value() const override
    {
        const auto* pages = dynamic_cast<TbsSkinPageControl*>(TControl::FromWidget(widget()));
        // Empty while no page is in front.
        return pages && pages->ActivePage() ? ToQString(pages->ActivePage()->Caption()) : QString();
    }
};

// A button of the skinned frame's caption bar, named in the dialog's language.
class CaptionButtonAccessible : public QAccessibleWidget {
public:
    explicit CaptionButtonAccessible(CaptionButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        switch (static_cast<CaptionButton*>(widget())->Kind()) {
        case FrameButton::SystemMenu:
            return QStringLiteral("視窗功能表");
        case FrameButton::RollUp:
            return QStringLiteral("捲起");
        case FrameButton::Minimize:
            return QStringLiteral("最小化");
        case FrameButton::Maximize:
            // This button does two jobs, so its name depends on the window: "還原" while it is
            // maximized, "最大化" otherwise. The state is read at each call.
            return widget()->window()->isMaximized() ? QStringLiteral("還原") : QStringLiteral("最大化");
        case FrameButton::Close:
            return QStringLiteral("關閉");
        }
        return {};
    }

    QStringList actionNames() const override { return { QAccessibleActionInterface::pressAction() }; }
    void doAction(const QString& action) override
    {
        if (action != QAccessibleActionInterface::pressAction())
            return;
        RunAfterBlockingCall([button = QPointer<QWidget>(widget())] {
            if (!button)
                return;
            if (auto* bar = dynamic_cast<CaptionBar*>(button->parentWidget()))
                bar->Run(static_cast<CaptionButton*>(button.data())->Kind());
        });
    }
};

// The caption bar: a title bar named after the window's caption.
class CaptionBarAccessible : public QAccessibleWidget {
public:
    explicit CaptionBarAccessible(QWidget* bar)
        : QAccessibleWidget(bar, QAccessible::TitleBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->window()->windowTitle();
        return QAccessibleWidget::text(t);
    }
};

// One page tab of the page control's tab bar: pressing it brings its page to the front.
class PageTabAccessible : public PartAccessible, public QAccessibleActionInterface {
public:
    PageTabAccessible(QTabBar* bar, int index)
        : PartAccessible(bar)
        , m_bar(bar)
        , m_index(index)
    {
    }

    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return m_bar->tabText(m_index);
        if (t == QAccessible::Description)
            return m_bar->tabToolTip(m_index);
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_bar->tabRect(m_index);
        return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_index == m_bar->currentIndex();
        // Focused only while the tab bar itself has the keyboard focus (it never takes it: the page
        // control is no tab stop); Qt's own tab says that the tab in front has the focus always.
        s.focusable = m_bar->focusPolicy() != Qt::NoFocus;
        s.focused = s.selected && m_bar->hasFocus();
        s.disabled = !m_bar->isTabEnabled(m_index);
        s.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        if (isValid() && action == pressAction())
            Application().Dispatch([&] { m_bar->setCurrentIndex(m_index); });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

// The page control's tab bar: a list of its page tabs, child i being tab i as Qt's tab bar counts
// them in its events.
class PageTabBarAccessible : public QAccessibleWidget {
public:
    explicit PageTabBarAccessible(QTabBar* bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }
    ~PageTabBarAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }
    PageTabBarAccessible(const PageTabBarAccessible&) = delete;
    PageTabBarAccessible& operator=(const PageTabBarAccessible&) = delete;

    int childCount() const override { return Bar()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= Bar()->count())
            return nullptr;
        while (m_tabs.size() <= index) {
            const int next = static_cast<int>(m_tabs.size());
            m_tabs.append(QAccessible::registerAccessibleInterface(new PageTabAccessible(Bar(), next)));
        }
        return QAccessible::accessibleInterface(m_tabs.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < m_tabs.size(); ++i) {
            if (QAccessible::accessibleInterface(m_tabs.at(i)) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int index = Bar()->tabAt(Bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

private:
    QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }

    // A tab's interface stands for its place: the page control's tabs are its pages, in order.
    mutable QList<QAccessible::Id> m_tabs;
};

QAccessibleInterface* CreateInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QTabBar")) {
        auto* bar = static_cast<QTabBar*>(object);
        return dynamic_cast<PageControlWidget*>(bar->parentWidget()) ? new PageTabBarAccessible(bar) : nullptr;
    }
    if (className == QLatin1String("QTableView")) {
        // Only the grids' views: a host's own table views keep Qt's interface.
        auto* view = static_cast<QTableView*>(object);
        const auto* grid = dynamic_cast<TCustomDBGrid*>(ControlOf(view->parentWidget()));
        return grid && grid->FocusWidget() == view ? new TableAccessible(view) : nullptr;
    }
    // Our widget classes carry no meta-object of their own: every one of them reaches here under the
    // name of its Qt base, and is told apart by its type.
    if (className != QLatin1String("QWidget") && className != QLatin1String("QFrame"))
        return nullptr;
    if (auto* view = dynamic_cast<ComboBoxView*>(object))
        return new SelectorAccessible(view);
    if (auto* view = dynamic_cast<SpinEditView*>(object))
        return new SpinEditAccessible(view);
    if (auto* view = dynamic_cast<PageControlWidget*>(object))
        return new PageControlAccessible(view);
    if (auto* button = dynamic_cast<CaptionButton*>(object))
        return new CaptionButtonAccessible(button);
    if (auto* bar = dynamic_cast<CaptionBar*>(object))
        return new CaptionBarAccessible(bar);
    if (auto* panel = dynamic_cast<PanelWidget*>(object))
        return new ControlAccessible(panel, QAccessible::Pane);
    if (ControlOf(object) && dynamic_cast<TbsSkinTabSheet*>(ControlOf(object)))
        return new ControlAccessible(static_cast<QWidget*>(object), QAccessible::PropertyPage);
    return nullptr;
}

// Installs the factory and removes it when the library is unloaded: Qt must not call into code that
// has gone. Made inside InstallAccessibleFactory, after Qt's list of factories exists, so that it goes
// before that list at the process's exit too.
struct FactoryInstallation {
    // Installing and removing must name the same function, because Qt finds the entry to remove by
    // its address.
    FactoryInstallation() { QAccessible::installFactory(&CreateInterface); }
    ~FactoryInstallation() { QAccessible::removeFactory(&CreateInterface); }
    // Copying is ruled out because a copy's destructor would remove the factory while the first
    // object still counts on it.
    FactoryInstallation(const FactoryInstallation&) = delete;
    FactoryInstallation& operator=(const FactoryInstallation&) = delete;
};

// Whether a control's widget shows the control's caption, which Qt's interface reads as its name.
bool ShowsCaption(const TControl& control)
{
    return dynamic_cast<const TbsSkinButton*>(&control) || dynamic_cast<const TbsSkinMenuSpeedButton*>(&control)
        || dynamic_cast<const TbsSkinStdLabel*>(&control);
}

void NameControls(TControl& control)
{
    // The widget that Qt describes: the grid's view, the edit itself.
    const auto* winControl = dynamic_cast<const TWinControl*>(&control);
    const QList<QWidget*> widgets { control.Widget(), winControl ? winControl->FocusWidget() : nullptr };
    if (!ShowsCaption(control)) {
        const QString name = AccessibleNameOf(control);
        for (QWidget* widget : widgets) {
            if (widget && widget->accessibleName() != name)
                widget->setAccessibleName(name);
        }
    }
    const QString description = DesignText(control, kDesignDescription);
    for (QWidget* widget : widgets) {
        if (widget && widget->accessibleDescription() != description)
            widget->setAccessibleDescription(description);
    }
    if (auto* container = dynamic_cast<TWinControl*>(&control)) {
        for (int i = 0; i < container->ControlCount(); ++i)
            NameControls(*container->Controls(i));
    }
}

} // namespace

void InstallAccessibleFactory()
{
    // A static local, so repeated calls install the factory just once.
    static const FactoryInstallation installation;
}

// Finds the visible label that stands in the same row just left of the control, looking only among
// its siblings. Gives an empty string when there is no parent or no such label.
QString LabelBeside(const TControl& control)
{
    const TWinControl* parent = control.Parent();
    if (!parent)
        return {};
    const QRect bounds = control.BoundsRect();
    const TbsSkinStdLabel* nearest = nullptr;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        const auto* label = dynamic_cast<const TbsSkinStdLabel*>(parent->Controls(i));
        if (!label || !label->Visible())
            continue;
        const QRect other = label->BoundsRect();
        // The vertical ranges only have to overlap, so a label 13 pixels high still belongs to a
        // combo box of 20 beside it.
        const bool sameRow = other.top() < bounds.bottom() && other.bottom() > bounds.top();
        // The label's right edge must lie within kLabelGap of the control's left edge, on either
        // side, because a label may run under its control. By the design's bounds bsSkinStdLabel2
        // ends at 63 and bsSkinComboBox2 starts at 59, and 35 < 63 < 83 matches. bsSkinComboBox3
        // starts at 185 and would need a label ending beyond 161, so it falls back to its
        // component name.
        const bool justLeft = other.left() < bounds.left() && other.right() < bounds.left() + kLabelGap
            && other.right() > bounds.left() - kLabelGap;
        // Of several matches the one that ends furthest right wins; on a tie the first one stays.
        if (sameRow && justLeft && (!nearest || other.right() > nearest->BoundsRect().right()))
            nearest = label;
    }
    return nearest ? ToQString(nearest->Caption()) : QString();
}

QString AccessibleNameOf(const TControl& control)
{
    const QString designed = DesignText(control, kDesignName);
    if (!designed.isEmpty())
        return designed;
    if (!control.Caption().empty())
        return ToQString(control.Caption());
    const QString label = LabelBeside(control);
    if (!label.isEmpty())
        return label;
    // Else the kind, where a person would name it by its kind; a panel, which only holds others, goes
    // unnamed, as screen readers expect of a grouping.
    if (const auto* bar = dynamic_cast<const TbsSkinScrollBar*>(&control))
        return bar->Kind() == sbVertical ? QStringLiteral("垂直捲軸") : QStringLiteral("水平捲軸");
    return {};
}

void NameForAccessibility(TWinControl& root)
{
    // Starts with the children, so the root's own widget gets no name here.
    for (int i = 0; i < root.ControlCount(); ++i)
        NameControls(*root.Controls(i));
}

void NotifyValueChanged(QWidget* widget, const QString& value)
{
    if (!widget)
        return;
    // The value is painted and not held in a Qt widget, so a reader learns of a change only
    // through this event. It can live on the stack because updateAccessibility() does not keep it.
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

} // namespace clientpick::detail

namespace clientpick {

void SetAccessibleName(TControl& control, const std::string& name)
{
    if (QWidget* widget = control.Widget())
        widget->setProperty(detail::kDesignName, ToQString(name));
}

void SetAccessibleDescription(TControl& control, const std::string& description)
{
    if (QWidget* widget = control.Widget())
        widget->setProperty(detail::kDesignDescription, ToQString(description));
}

} // namespace clientpick
