#pragma once

#include "protocol/Errors.h"

namespace clientpick {

// An operation that the object's state does not allow ("Cannot focus a disabled or invisible window").
class EInvalidOperation : public Error {
public:
    using Error::Error;
};

// A settings file that cannot be written ("Unable to write to /path/FormClientPick.ini").
class EIniFileException : public Error {
public:
    using Error::Error;
};

} // namespace clientpick
