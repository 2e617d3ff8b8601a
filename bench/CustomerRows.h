#pragma once

#include <cstddef>
#include <string>

namespace clientpick::bench {

// The CUST_NAME of the last row of every generated packet, and a key that only it begins with
// when case is ignored.
inline constexpr const char* kLastName = "Élan Vital 台北門市";
inline constexpr const char* kLastNameKey = "éLAN v";

// A customer-record packet of plausible rows: Traditional Chinese company and person names,
// addresses, phone numbers, amounts, some Latin names, some nulls and quotes. Deterministic.
std::string customerRecordPacket(std::size_t rows);

} // namespace clientpick::bench
