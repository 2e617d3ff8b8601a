#pragma once

#include <string>

namespace clientpick::testing {

// A locale that the test builds itself with localedef, so that no locale needs installing.
struct BuiltLocale {
    const char* name; // "de_DE.UTF-8", as setlocale and LANG name it
    const char* source; // localedef -i: "de_DE"
    const char* charmap; // localedef -f: "UTF-8"
};

// The folder (for LOCPATH) that holds the locale, built once per test process; empty when localedef
// is missing or could not build it, *why then saying so.
std::string builtLocaleFolder(const BuiltLocale& locale, std::string* why);

} // namespace clientpick::testing
