/*
 * Turns the protocol's customer columns into dataset field declarations at compile time, then
 * hands them out as a span or adds them to a dataset in table order.
 */
#include "data/CustomerFields.h"

#include <array>

#include "data/TClientDataSet.h"
#include "protocol/CustomerRecord.h"

namespace clientpick {

namespace {

// The protocol's table as the dataset declares its fields.
constexpr auto kDeclaredFields = [] {
    std::array<DeclaredField, packet::kCustomerRecord.size()> fields {};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const packet::RecordColumn& c = packet::kCustomerRecord[i];
        fields[i] = { c.name, c.kind, static_cast<int>(c.size), c.required };
    }
    return fields;
}();

} // namespace

std::span<const DeclaredField> CustomerFields()
{
    // The span views static storage, so it stays valid for the whole run.
    return kDeclaredFields;
}

void DeclareCustomerFields(TClientDataSet& dataSet)
{
    for (const DeclaredField& f : kDeclaredFields)
        dataSet.AddField(f.fieldName, f.kind, f.size, f.required);
}

} // namespace clientpick
