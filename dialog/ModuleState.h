#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace clientpick {

class TIniFile;

// What outlives one dialog: module-level state shared by every dialog that the library shows.
struct ModuleState {
    // The identifier stored by the last confirmation (UTF-8); what GetID returns, in the host's code
    // page.
    std::string selectedCustomerId;
    // Set by every start-up: packet::kCustomerTable.
    std::string tableName;
    // Set by every start-up: 10 and 0; the sample statement's row window.
    std::int32_t pageSize = 0;
    std::int32_t skipCount = 0;
    // The column whose leading characters form the prefix groups.
    std::string groupingField;
    // The settings file while start-up or shut-down works with it; none otherwise.
    TIniFile* settingsFile = nullptr;
};

// The one module state of the loaded library.
ModuleState& moduleState();

} // namespace clientpick
