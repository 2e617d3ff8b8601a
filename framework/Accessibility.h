#pragma once

#include <string>

namespace clientpick {

class TControl;

// What assistive technology reads for a control where neither its caption nor the label beside it
// says what it is, given by a form's design in UTF-8: the name that a screen reader
// announces (never the component name, which stays the automation name), and a description of what
// the control does. Set before the design ends loading.
void SetAccessibleName(TControl& control, const std::string& name);
void SetAccessibleDescription(TControl& control, const std::string& description);

} // namespace clientpick
