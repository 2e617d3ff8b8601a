/*
 * Keeps a control's state (bounds, caption, font, colour, skin) in step with the Qt widget that
 * draws it. Setters compare, store, then push outward: geometry through StoreBounds() and
 * ApplyBounds(), font and skin through UpdateLook(), with the parent realigning where its layout
 * may change. In the other direction, a ControlEvents filter on the widget picks up Qt's moves,
 * resizes and focus changes, and a widget property leads from a widget back to its control.
 * Destruction cuts the calls from Qt first and deletes the widget last.
 */
#include "framework/TControl.h"

#include "framework/Accessibility_p.h"
#include "framework/TApplication.h"
#include "framework/TControl_p.h"
#include "framework/TForm.h"
#include "framework/TWinControl.h"
#include "framework/TbsSkinData.h"
#include "framework/TextConv.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>

namespace clientpick {

namespace {

// The widget property that leads from a widget back to its control.
constexpr const char* kControlProperty = "clientpick.control";
// The widget property that names the skin element for the style sheet.
constexpr const char* kSkinProperty = "skin";

} // namespace

namespace detail {

// The control's own widget is left out of both steps: the TControl constructor has already put
// this filter on it, and removing it here would also lose the Resize and Move events.
void ControlEvents::WatchFocus(QWidget* focusWidget)
{
    if (m_focusWidget == focusWidget)
        return;
    if (m_focusWidget && m_focusWidget != m_control.Widget())
        m_focusWidget->removeEventFilter(this);
    m_focusWidget = focusWidget;
    if (m_focusWidget && m_focusWidget != m_control.Widget())
        m_focusWidget->installEventFilter(this);
}

bool ControlEvents::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        // Bounds that the control set itself are already in m_bounds when the event arrives, so
        // AdoptWidgetGeometry() returns false and the children are not aligned again.
        if (watched == m_control.Widget() && m_control.AdoptWidgetGeometry()) {
            if (auto* container = dynamic_cast<TWinControl*>(&m_control))
                container->AlignControls();
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        if (watched != m_focusWidget)
            break;
        // Switching windows or opening a popup keeps the focused control of the form as it is.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            break;
        // This cast is unchecked: WatchFocus() must only be used for a control that is a
        // TWinControl.
        auto& control = static_cast<TWinControl&>(m_control);
        Application().Dispatch([&] {
            if (event->type() == QEvent::FocusIn) {
                // The form learns of the new focused control before DoEnter() runs, so an enter
                // handler already finds it recorded.
                if (TForm* form = control.ParentForm())
                    form->FocusedControlChanged(control);
                control.DoEnter();
            } else {
                control.DoExit();
            }
        });
        break;
    }
    default:
        break;
    }
    return false;
}

void ApplyFont(QWidget& widget, const TFont& font)
{
    widget.setFont(font.ToQFont());
    // Starts from the widget's present palette, so its background roles stay. Setting a role
    // without a colour group covers the disabled group too.
    QPalette palette = widget.palette();
    const QColor color = ToQColor(font.Color);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

// Collects fine wheel movements into whole steps of 120 and keeps the rest for the next event: 100
// held plus 50 gives 1 step and leaves 30. Division truncates towards zero, so -150 gives -1 and
// leaves -30.
int TakeWheelSteps(int& accumulated, const QWheelEvent& event)
{
    accumulated += event.angleDelta().y();
    const int steps = accumulated / QWheelEvent::DefaultDeltasPerStep;
    accumulated -= steps * QWheelEvent::DefaultDeltasPerStep;
    return steps;
}

// A style sheet does not re-evaluate its property selectors when a dynamic property changes;
// unpolishing and polishing makes it do so.
void Repolish(QWidget& widget)
{
    widget.style()->unpolish(&widget);
    widget.style()->polish(&widget);
    widget.update();
}

} // namespace detail

TControl::TControl(std::unique_ptr<QWidget> widget)
    : m_widget(widget.release())
    , m_events(std::make_unique<detail::ControlEvents>(*this))
{
    Application().EnsureQtApplication();
    detail::InstallAccessibleFactory();
    // FromWidget() casts this void* straight back to TControl*, so exactly that pointer type must
    // be stored.
    m_widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    m_widget->installEventFilter(m_events.get());
    m_widget->setGeometry(m_bounds);
}

TControl::~TControl()
{
    // The order matters. Events stop first, then owned components go while this widget still
    // exists, and watchers are told while the members are intact. Leaving the parent takes the
    // widget out of Qt's tree, and clearing the property keeps FromWidget() from finding this
    // control during the delete. If Qt has already freed the widget, the QPointer is null and the
    // delete does nothing.
    BeginDestroy();
    DestroyComponents();
    NotifyFree();
    if (m_skinData)
        m_skinData->RemoveClient(*this);
    SetParent(nullptr);
    if (m_widget)
        m_widget->setProperty(kControlProperty, QVariant());
    delete m_widget.data();
}

QObject* TControl::SignalContext() const
{
    // Null once BeginDestroy() has run.
    return m_events.get();
}

void TControl::BeginDestroy()
{
    // Freeing the watcher removes it as an event filter and cuts every connection made with it.
    m_events.reset();
}

QWidget* TControl::Widget() const
{
    return m_widget.data();
}

void TControl::SetName(const std::string& name)
{
    TComponent::SetName(name);
    if (m_widget)
        m_widget->setObjectName(ToQString(name));
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == m_parent)
        return;
    if (m_parent) {
        TWinControl* old = m_parent;
        // The old parent is left completely, in its list and in Qt's widget tree, before
        // ControlRemoved() and AlignControls() run, so both see the final state. m_visible is not
        // touched by the hide and is applied again under the next parent.
        old->RemoveControl(*this);
        m_parent = nullptr;
        if (m_widget) {
            m_widget->hide();
            m_widget->setParent(nullptr);
        }
        old->ControlRemoved(*this);
        old->AlignControls();
    }
    if (!parent)
        return;
    m_parent = parent;
    parent->InsertControl(*this);
    if (m_widget) {
        // Qt hides a widget and resets its position when it changes parents, so bounds and
        // visibility are pushed again.
        m_widget->setParent(parent->ClientWidget());
        ApplyBounds();
        m_widget->setVisible(m_visible);
    }
    // An inherited font may differ under the new parent, and a skinned control can now reach its
    // form.
    UpdateLook();
    parent->ControlInserted(*this);
    if (m_align != alNone)
        parent->AlignControls();
    if (TForm* form = ParentForm())
        form->FocusChainChanged();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    const QRect bounds(left, top, std::max(0, width), std::max(0, height));
    if (bounds == m_bounds)
        return;
    // Stored before the parent aligns, since the alignment starts from these bounds: an alTop
    // control keeps its new height while the parent decides its position and width.
    StoreBounds(bounds);
    if (m_parent && m_align != alNone)
        m_parent->AlignControls();
}

// Does not call AlignControls(), because the parent calls this while aligning and would otherwise
// start over.
void TControl::SetBoundsFromParent(const QRect& bounds)
{
    if (bounds != m_bounds)
        StoreBounds(bounds);
}

void TControl::StoreBounds(const QRect& bounds)
{
    // m_bounds must be set before the widget moves; otherwise the resulting Resize or Move event
    // would look like a change made by Qt.
    m_bounds = bounds;
    ApplyBounds();
    BoundsChanged();
}

void TControl::ApplyBounds()
{
    if (!m_widget)
        return;
    const QSize oldSize = m_widget->size();
    m_widget->setGeometry(m_bounds);
    // A hidden widget lays out its inner parts (a tab widget's pages, a memo's lines) only when it is
    // told its size; tell it now, so that what it reports is right before the form shows.
    if (!m_widget->isVisible() && oldSize != m_widget->size()) {
        QResizeEvent event(m_widget->size(), oldSize);
        QCoreApplication::sendEvent(m_widget.data(), &event);
    }
}

QRect TControl::WidgetBounds() const
{
    return m_widget ? m_widget->geometry() : m_bounds;
}

bool TControl::AdoptWidgetGeometry()
{
    const QRect bounds = WidgetBounds();
    if (bounds == m_bounds)
        return false;
    m_bounds = bounds;
    BoundsChanged();
    return true;
}

void TControl::SetAlign(TAlign align)
{
    if (align == m_align)
        return;
    m_align = align;
    // Realigns for alNone as well, since the strip that the control held becomes free for its
    // siblings.
    if (m_parent)
        m_parent->AlignControls();
}

void TControl::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // Showing a widget without a parent would open it as a window of its own, so that waits for
    // SetParent(); hiding is passed on at once.
    if (m_widget && (m_parent || !visible))
        m_widget->setVisible(visible);
    if (m_parent && m_align != alNone)
        m_parent->AlignControls();
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_widget)
        m_widget->setEnabled(enabled);
}

void TControl::SetCaption(const std::string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    CaptionChanged();
}

TFont TControl::Font() const
{
    if (m_font)
        return *m_font;
    if (m_parent)
        return m_parent->Font();
    return TFont {};
}

void TControl::SetFont(const TFont& font)
{
    // An inherited font leaves m_font empty, which never equals a font, so setting the very font
    // in use still makes it the control's own.
    if (m_font == font)
        return;
    m_font = font;
    UpdateLook();
}

void TControl::SetParentFont(bool parentFont)
{
    if (parentFont == ParentFont())
        return;
    if (parentFont)
        m_font.reset();
    else
        m_font = Font();
    UpdateLook();
}

void TControl::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    UpdateLook();
}

void TControl::SetSkinData(TbsSkinData* skinData)
{
    if (skinData == m_skinData)
        return;
    if (m_skinData) {
        m_skinData->RemoveFreeNotification(*this);
        m_skinData->RemoveClient(*this);
    }
    m_skinData = skinData;
    if (m_skinData) {
        m_skinData->FreeNotification(*this);
        // The store keeps a callback that captures this, so RemoveClient() must run before the
        // control goes or changes stores.
        m_skinData->AddClient(*this, [this] { UpdateLook(); });
    }
    UpdateLook();
}

void TControl::SetSkinDataName(const std::string& name)
{
    if (name == m_skinDataName)
        return;
    m_skinDataName = name;
    UpdateLook();
}

void TControl::SetDefaultFont(const TFont& font)
{
    if (font == m_defaultFont)
        return;
    m_defaultFont = font;
    UpdateLook();
}

void TControl::SetUseSkinFont(bool useSkinFont)
{
    if (useSkinFont == m_useSkinFont)
        return;
    m_useSkinFont = useSkinFont;
    UpdateLook();
}

bool TControl::Skinned() const
{
    return m_skinnable && m_skinData && m_skinData->Skin().HasElement(m_skinDataName);
}

void TControl::MakeSkinnable(const std::string& element)
{
    m_skinnable = true;
    m_skinDataName = element;
    UpdateLook();
}

TFont TControl::LookFont() const
{
    if (!m_skinnable)
        return Font();
    if (!Skinned())
        return m_defaultFont;
    // A skin element without a font of its own falls through to Font(); DefaultFont serves only
    // when the element itself is missing.
    if (m_useSkinFont) {
        if (auto font = m_skinData->Skin().ElementFont(m_skinDataName))
            return *font;
    }
    return Font();
}

void TControl::UpdateLook()
{
    if (!m_widget)
        return;
    // A palette that sets no role inherits every colour from the parent; only what the control has of
    // its own is set.
    QPalette palette;
    if (m_font) {
        const QColor text = ToQColor(m_font->Color);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::ButtonText, text);
    }
    // clBtnFace counts as no colour of its own, so such a control shows its parent's background
    // even when that is coloured.
    if (m_color != clBtnFace) {
        palette.setColor(QPalette::Window, ToQColor(m_color));
        palette.setColor(QPalette::Button, ToQColor(m_color));
    }
    m_widget->setPalette(palette);
    m_widget->setFont(m_font ? m_font->ToQFont() : QFont());
    // A plain control that draws its text on its main widget is left out, so that it goes on
    // inheriting font and colour through Qt.
    if (QWidget* text = TextWidget(); text && (m_skinnable || text != m_widget.data()))
        detail::ApplyFont(*text, LookFont());
    if (QWidget* skin = SkinWidget()) {
        // An invalid QVariant removes the property, which returns the widget to the plain look.
        // The comparison avoids a costly repolish when the element is unchanged.
        const QVariant element = Skinned() ? QVariant(ToQString(m_skinDataName)) : QVariant();
        if (skin->property(kSkinProperty) != element) {
            skin->setProperty(kSkinProperty, element);
            detail::Repolish(*skin);
        }
    }
    if (Skinned()) {
        if (TForm* form = ParentForm())
            form->UseSkin(*m_skinData);
    }
}

void TControl::Notification(TComponent& component)
{
    if (&component == m_skinData) {
        // Cleared before UpdateLook(), which would otherwise ask the dying store for its skin.
        m_skinData = nullptr;
        UpdateLook();
    }
}

TForm* TControl::ParentForm() const
{
    const TControl* control = this;
    while (control->m_parent)
        control = control->m_parent;
    // The topmost control need not be a form; the cast then gives null.
    return dynamic_cast<TForm*>(const_cast<TControl*>(control));
}

bool TControl::WindowShown() const
{
    const TForm* form = ParentForm();
    return form && form->HasBeenShown();
}

TControl* TControl::FromWidget(const QWidget* widget)
{
    // Starts at the widget itself and climbs, so an inner part such as an edit field inside a
    // combo box leads to the control around it.
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(kControlProperty);
        if (value.isValid())
            return static_cast<TControl*>(value.value<void*>());
    }
    return nullptr;
}

} // namespace clientpick
