#pragma once

#include "protocol/Errors.h"

namespace clientpick {

// A prefix length that spells no whole number; raised before a statement is sent, with the same
// effect on the dialog as a statement that the server rejects.
class EPrefixLengthError : public Error {
public:
    using Error::Error;
};

// A customer that the operator confirmed whose identifier the host's code page cannot hold: GetID
// could not name it, so the dialog stays open instead of confirming.
class EHostCodePageError : public Error {
public:
    using Error::Error;
};

} // namespace clientpick
