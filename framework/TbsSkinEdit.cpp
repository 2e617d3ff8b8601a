/*
 * Sets the edit's starting state; the rest of its behaviour is inherited.
 */
#include "framework/TbsSkinEdit.h"

namespace clientpick {

TbsSkinEdit::TbsSkinEdit()
{
    MakeSkinnable("edit");
    SetHeight(20);
}

} // namespace clientpick
