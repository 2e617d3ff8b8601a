#pragma once

#include "protocol/Errors.h"

namespace clientpick {

// A prefix length that spells no whole number; raised before a statement is sent, with the same
// effect on the dialog as a statement that the server rejects.
class EPrefixLengthError : public Error {
public:
    using Error::Error;
};

} // namespace clientpick
