#pragma once

#include <QString>

class QWidget;

namespace clientpick {
class TControl;
class TWinControl;
} // namespace clientpick

// What the framework tells Qt's accessibility layer, so that a screen reader (through AT-SPI) and an
// automation tool read the controls as a person sees them: every control's role, its name (its
// design's name for it, or its caption, or the label beside it, or else its kind) and its value (the shown text, the
// selected entry, the number), and a value-changed event whenever that value changes.
//
// Qt's own interfaces serve the controls drawn by Qt's widgets (edits, the memo, buttons, labels,
// grids, scroll bars, menus); the widgets that the framework draws itself (the selectors, the spin
// edit with its two buttons, the page control, panels, the skinned frame's caption bar and buttons)
// get interfaces of the framework's own, created by a factory that the first control installs.
namespace clientpick::detail {

// Installs the factory of the framework's interfaces; once per process, kept until the library goes.
void InstallAccessibleFactory();

// The label beside a control: a label of the same parent that ends just left of it, on its row;
// empty without one.
QString LabelBeside(const TControl& control);

// The name that assistive technology reads for a control: the one its form's design gives, else its
// caption when it shows one, else the label beside it, else its kind (scroll bars); empty for the
// rest (panels). Never the component name, which is the automation name.
QString AccessibleNameOf(const TControl& control);

// Gives every control under root whose widget Qt describes (an edit, a grid, a scroll bar) the name
// of AccessibleNameOf, where the widget shows no caption of its own. Run once the design is loaded.
void NameForAccessibility(TWinControl& root);

// Tells the accessibility layer that the value of a widget (shown text, entry, number) changed.
void NotifyValueChanged(QWidget* widget, const QString& value);

} // namespace clientpick::detail
