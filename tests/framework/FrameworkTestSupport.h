#pragma once

#include "framework/TApplication.h"

#include <string>
#include <vector>

namespace clientpick::testing {

// Records what reaches the exception display while it lives, instead of a message box.
class ShownErrors {
public:
    ShownErrors()
    {
        m_previous
            = Application().SetExceptionDisplay([this](const std::string& message) { m_messages.push_back(message); });
    }
    ~ShownErrors() { Application().SetExceptionDisplay(std::move(m_previous)); }
    ShownErrors(const ShownErrors&) = delete;
    ShownErrors& operator=(const ShownErrors&) = delete;

    // The messages shown so far, oldest first.
    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    std::vector<std::string> m_messages;
    TApplication::TExceptionDisplay m_previous;
};

// Counts the warning sounds made while it lives.
class Beeps {
public:
    Beeps()
    {
        m_previous = Application().SetBeeper([this] { ++m_count; });
    }
    ~Beeps() { Application().SetBeeper(std::move(m_previous)); }
    Beeps(const Beeps&) = delete;
    Beeps& operator=(const Beeps&) = delete;

    // How many sounds were made.
    int Count() const { return m_count; }

private:
    int m_count = 0;
    TApplication::TBeeper m_previous;
};

} // namespace clientpick::testing
