/*
 * Creates the shared state on first use and returns it to every caller.
 */
#include "dialog/ModuleState.h"

namespace clientpick {

ModuleState& moduleState()
{
    static ModuleState state;
    return state;
}

} // namespace clientpick
