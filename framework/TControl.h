#pragma once

#include "framework/TComponent.h"
#include "framework/TFont.h"

#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace clientpick {

class TForm;
class TWinControl;
class TbsSkinData;

namespace detail {
class ControlEvents;
}

// Where a control sits in its parent. Aligned controls are laid out in this order: top, bottom, left,
// right, client; each takes its strip of what the earlier ones left. A top or bottom control keeps
// its height, a left or right one its width; a client control takes the rest. Controls with alNone
// keep their distance from the parent's left and top edges.
enum TAlign : unsigned char { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A visible part of a form, drawn by one Qt widget. The control holds its state (geometry, caption,
// font, visibility) and pushes it to the widget; the widget's objectName is the component name.
// Coordinates are in pixels at 96 pixels per inch, relative to the parent's client area.
//
// Skinned kinds take their look from an element of a skin store: with SkinData set and an element
// of the name SkinDataName in its skin, the widget carries that element (and the skin's font when
// UseSkinFont is on); otherwise it draws plain in DefaultFont.
class TControl : public TComponent {
public:
    // Frees what the control owns, leaves its parent and frees its widget.
    ~TControl() override;

    // Sets the component name and the widget's objectName.
    void SetName(const std::string& name) override;

    // The control whose client area holds this one, or null.
    TWinControl* Parent() const { return m_parent; }
    // Moves the control into another parent (null takes it off the screen); the parent realigns.
    void SetParent(TWinControl* parent);

    // Left edge in the parent's client area.
    int Left() const { return m_bounds.left(); }
    // Top edge in the parent's client area.
    int Top() const { return m_bounds.top(); }
    // Width in pixels.
    int Width() const { return m_bounds.width(); }
    // Height in pixels.
    int Height() const { return m_bounds.height(); }
    // Sets the left edge.
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    // Sets the top edge.
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    // Sets the width.
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    // Sets the height.
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    // Sets position and size at once; an aligned control's parent then places it by its alignment.
    void SetBounds(int left, int top, int width, int height);
    // Position and size as one rectangle.
    QRect BoundsRect() const { return m_bounds; }

    // The alignment in the parent.
    TAlign Align() const { return m_align; }
    // Changes the alignment; the parent realigns.
    void SetAlign(TAlign align);

    // Whether the control is meant to show (it shows once its parents show). True by default.
    bool Visible() const { return m_visible; }
    // Shows or hides the control; the parent realigns.
    void SetVisible(bool visible);
    // Same as SetVisible(true).
    void Show() { SetVisible(true); }
    // Same as SetVisible(false).
    void Hide() { SetVisible(false); }

    // Whether the control takes input. A disabled control disables its children too.
    bool Enabled() const { return m_enabled; }
    // Enables or disables the control.
    void SetEnabled(bool enabled);

    // The caption (label text, button text, tab text, window title); kinds without one ignore it.
    const std::string& Caption() const { return m_caption; }
    // Sets the caption.
    void SetCaption(const std::string& caption);

    // The control's own font, or its parent's while ParentFont is on.
    TFont Font() const;
    // Gives the control a font of its own (ParentFont goes off).
    void SetFont(const TFont& font);
    // Whether the control takes its parent's font. On by default.
    bool ParentFont() const { return !m_font.has_value(); }
    // Turning it on drops the control's own font.
    void SetParentFont(bool parentFont);

    // The background colour of the plain look; clBtnFace by default.
    TColor Color() const { return m_color; }
    // Sets the background colour.
    void SetColor(TColor color);

    // The skin store that the control draws from, or null (plain look).
    TbsSkinData* SkinData() const { return m_skinData; }
    // Binds the control to a skin store.
    void SetSkinData(TbsSkinData* skinData);
    // The name of the skin element that the control draws ("panel", "combobox", ...).
    const std::string& SkinDataName() const { return m_skinDataName; }
    // Sets the element name.
    void SetSkinDataName(const std::string& name);
    // The font of the plain look, when the skin lacks the element. Arial, cell height 14.
    const TFont& DefaultFont() const { return m_defaultFont; }
    // Sets the font of the plain look.
    void SetDefaultFont(const TFont& font);
    // Whether a skinned control takes the skin's font for its element. On by default.
    bool UseSkinFont() const { return m_useSkinFont; }
    // Sets UseSkinFont.
    void SetUseSkinFont(bool useSkinFont);
    // True when the control draws from a skin element (a store is bound and has the element).
    bool Skinned() const;

    // The form that this control sits in (itself for a form), or null.
    TForm* ParentForm() const;
    // True once the control's form has been shown; before that, events that code raises run inside the
    // code's call and their errors pass to it.
    bool WindowShown() const;

    // The Qt widget that draws the control.
    QWidget* Widget() const;
    // The control that a widget draws, looking up through the widget's parents; null if none.
    static TControl* FromWidget(const QWidget* widget);

protected:
    // The control takes ownership of its widget.
    explicit TControl(std::unique_ptr<QWidget> widget);

    // Runs after the caption changed; kinds with a caption show it.
    virtual void CaptionChanged() { }
    // Runs after position or size changed (also when the parent placed the control).
    virtual void BoundsChanged() { }
    // Pushes the geometry to the widget. The form overrides it to place its window.
    virtual void ApplyBounds();
    // Re-applies look and font after a change of skin, element, font or ParentFont.
    virtual void UpdateLook();
    // The widget that carries the skin element for the style sheet (the widget itself by default).
    virtual QWidget* SkinWidget() const { return Widget(); }
    // The widget that shows the control's text in the look's font (the widget itself by default; null
    // for kinds without text). Containers keep the property font on Widget() for their children.
    virtual QWidget* TextWidget() const { return Widget(); }
    // Makes this a skinned kind with the given element name: it draws from the skin, or plain in
    // DefaultFont, instead of taking Font.
    void MakeSkinnable(const std::string& element);
    // The object that Qt connections of the control use as their context: freeing it in BeginDestroy()
    // cuts them all, so no signal reaches a control that is half destroyed.
    QObject* SignalContext() const;
    // Stops every call from the widgets into the control (signals, watched events). Each kind whose
    // widget calls into it runs this first in its destructor; the base destructors run it too.
    void BeginDestroy();
    // The position of the widget as Qt has it now (the form reads its window's frame position).
    virtual QRect WidgetBounds() const;
    // The font that the text shows: the skin element's, DefaultFont, or Font (own or parent's).
    TFont LookFont() const;
    // Drops references to a component that goes (the skin store).
    void Notification(TComponent& component) override;
    // Takes the geometry that Qt gave the widget (a page of a tab widget, a window resized by the
    // operator); returns true when it differed.
    bool AdoptWidgetGeometry();

private:
    friend class TWinControl;
    friend class detail::ControlEvents;

    void SetBoundsFromParent(const QRect& bounds);
    void StoreBounds(const QRect& bounds);

    QPointer<QWidget> m_widget; // QPointer: a widget could be freed by Qt before the control
    TWinControl* m_parent = nullptr;
    QRect m_bounds;
    TAlign m_align = alNone;
    bool m_visible = true;
    bool m_enabled = true;
    std::string m_caption;
    std::optional<TFont> m_font;
    TbsSkinData* m_skinData = nullptr;
    std::string m_skinDataName;
    TFont m_defaultFont { "Arial", 14, clWindowText };
    bool m_useSkinFont = true;
    TColor m_color = clBtnFace;
    bool m_skinnable = false;
    std::unique_ptr<detail::ControlEvents> m_events;
};

} // namespace clientpick
