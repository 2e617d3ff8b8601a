#pragma once

#include "framework/TCustomEdit.h"

namespace clientpick {

// The skinned single-line edit (element "edit"): a TCustomEdit without mask or length limit whose
// operator types freely.
class TbsSkinEdit : public TCustomEdit {
public:
    // An empty edit, 20 pixels high, skinned from "edit" once SkinData is set.
    TbsSkinEdit();
};

} // namespace clientpick
