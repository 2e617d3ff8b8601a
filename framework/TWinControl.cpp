#include "framework/TWinControl.h"

#include "framework/FrameworkErrors.h"
#include "framework/TControl_p.h"
#include "framework/TForm.h"

#include <QWidget>
#include <algorithm>

namespace clientpick {

TWinControl::TWinControl(std::unique_ptr<QWidget> widget, QWidget* clientWidget)
    : TControl(std::move(widget))
    , m_clientWidget(clientWidget)
{
}

TWinControl::~TWinControl()
{
    BeginDestroy();
    DestroyComponents();
    NotifyFree();
    // Children owned elsewhere outlive this control: take them off the screen first, so that freeing
    // this widget does not free theirs.
    while (!m_controls.empty())
        m_controls.back()->SetParent(nullptr);
}

TControl* TWinControl::Controls(int index) const
{
    if (index < 0 || index >= ControlCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_controls[static_cast<size_t>(index)];
}

void TWinControl::InsertControl(TControl& control)
{
    m_controls.push_back(&control);
    if (auto* win = dynamic_cast<TWinControl*>(&control))
        m_tabList.push_back(win);
}

void TWinControl::RemoveControl(TControl& control)
{
    std::erase(m_controls, &control);
    if (auto* win = dynamic_cast<TWinControl*>(&control))
        std::erase(m_tabList, win);
}

int TWinControl::TabOrder() const
{
    if (!Parent())
        return -1;
    const auto& list = Parent()->m_tabList;
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int tabOrder)
{
    if (!Parent() || tabOrder < 0)
        return;
    auto& list = Parent()->m_tabList;
    const int count = static_cast<int>(list.size());
    tabOrder = std::min(tabOrder, count - 1);
    if (tabOrder == TabOrder())
        return;
    std::erase(list, this);
    list.insert(list.begin() + tabOrder, this);
    if (TForm* form = ParentForm())
        form->FocusChainChanged();
}

void TWinControl::SetTabStop(bool tabStop)
{
    if (tabStop == m_tabStop)
        return;
    m_tabStop = tabStop;
    UpdateFocusPolicy();
}

void TWinControl::UpdateFocusPolicy()
{
    QWidget* focus = FocusWidget();
    if (!focus)
        return;
    const Qt::FocusPolicy policy = m_tabStop ? Qt::StrongFocus : Qt::ClickFocus;
    focus->setFocusPolicy(policy);
    // A composite widget that hands its focus to an inner part takes the same policy, so that it is the
    // whole widget that stands in the focus chain.
    if (QWidget* outer = Widget(); outer && outer != focus && outer->focusProxy() == focus)
        outer->setFocusPolicy(policy);
    if (m_events)
        m_events->WatchFocus(focus);
}

bool TWinControl::CanFocus() const
{
    if (!FocusWidget())
        return false;
    for (const TControl* control = this; control; control = control->Parent()) {
        if (!control->Visible() || !control->Enabled())
            return false;
    }
    return ParentForm() != nullptr;
}

void TWinControl::SetFocus()
{
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    FocusWidget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const
{
    QWidget* focus = FocusWidget();
    return focus && focus->hasFocus();
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(*this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(*this);
}

void TWinControl::Realign()
{
    AlignControls();
}

QRect TWinControl::AlignRect() const
{
    return QRect(0, 0, Width(), Height());
}

void TWinControl::BoundsChanged()
{
    AlignControls();
}

void TWinControl::UpdateLook()
{
    TControl::UpdateLook();
    for (TControl* control : m_controls) {
        if (control->ParentFont() || control->Skinned())
            control->UpdateLook();
    }
}

void TWinControl::AlignControls()
{
    // A control that changes while it is being placed (a grid showing or hiding the bar beside it
    // when its new size decides that) asks for another round; it runs at once after this one, so
    // that nothing is left placed for the old state. Two such changes in a row settle it.
    if (m_aligning) {
        m_alignAgain = true;
        return;
    }
    m_aligning = true;
    for (int round = 0; round < 4; ++round) {
        m_alignAgain = false;
        AlignOnce();
        if (!m_alignAgain)
            break;
    }
    m_aligning = false;
}

void TWinControl::AlignOnce()
{
    QRect rest = AlignRect();
    for (TAlign align : { alTop, alBottom, alLeft, alRight, alClient }) {
        std::vector<TControl*> aligned;
        for (TControl* control : m_controls) {
            if (control->Align() == align && control->Visible())
                aligned.push_back(control);
        }
        // Controls of one alignment keep the order in which they stand, nearest the edge first; ties
        // keep the order in which they joined.
        std::stable_sort(aligned.begin(), aligned.end(), [align](const TControl* a, const TControl* b) {
            switch (align) {
            case alTop:
                return a->Top() < b->Top();
            case alBottom:
                return a->Top() + a->Height() > b->Top() + b->Height();
            case alLeft:
                return a->Left() < b->Left();
            case alRight:
                return a->Left() + a->Width() > b->Left() + b->Width();
            default:
                return false;
            }
        });
        for (TControl* control : aligned) {
            QRect bounds;
            switch (align) {
            case alTop:
                bounds = QRect(rest.left(), rest.top(), rest.width(), control->Height());
                rest.setTop(rest.top() + control->Height());
                break;
            case alBottom:
                bounds = QRect(
                    rest.left(), rest.top() + rest.height() - control->Height(), rest.width(), control->Height());
                rest.setHeight(rest.height() - control->Height());
                break;
            case alLeft:
                bounds = QRect(rest.left(), rest.top(), control->Width(), rest.height());
                rest.setLeft(rest.left() + control->Width());
                break;
            case alRight:
                bounds
                    = QRect(rest.left() + rest.width() - control->Width(), rest.top(), control->Width(), rest.height());
                rest.setWidth(rest.width() - control->Width());
                break;
            default:
                bounds = rest;
                break;
            }
            bounds.setWidth(std::max(0, bounds.width()));
            bounds.setHeight(std::max(0, bounds.height()));
            control->SetBoundsFromParent(bounds);
        }
    }
}

void TWinControl::CollectFocusChain(std::vector<QWidget*>& chain) const
{
    for (const TWinControl* child : m_tabList) {
        if (QWidget* focus = child->FocusWidget()) {
            QWidget* outer = child->Widget();
            chain.push_back(outer && outer != focus && outer->focusProxy() == focus ? outer : focus);
        }
        child->CollectFocusChain(chain);
    }
}

} // namespace clientpick
