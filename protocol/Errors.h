#pragma once

#include <stdexcept>
#include <string>

namespace clientpick {

// Base of every error that ends an operation. what() is the exact text that the user sees.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

// An error of the dataset layer ("ClientDataSet1: Field 'CUST_ID' not found").
class EDatabaseError : public Error {
public:
    using Error::Error;
};

// A position outside a list ("List index out of bounds (3)").
class EListError : public Error {
public:
    using Error::Error;
};

// The application server refused a request or could not be reached; the text is the server's own.
class EServerError : public Error {
public:
    using Error::Error;
};

// A data packet or request that does not decode. Peers are untrusted, so this is a user-visible error.
class EPacketError : public Error {
public:
    using Error::Error;
};

} // namespace clientpick
