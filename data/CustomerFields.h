#pragma once

#include <span>

#include "protocol/DataPacket.h"

namespace clientpick {

class TClientDataSet;

// One declared field of a record: the column it binds to, its kind, its declared width and whether
// a row needs a value in it.
struct DeclaredField {
    const char* fieldName;
    packet::FieldKind kind;
    int size;
    bool required;
};

// The customer record (packet::kCustomerRecord in protocol/CustomerRecord.h, the table that both ends
// share) as the dataset declares its fields: the 44 fields of the customer list in their fixed order; field 0, CUST_ID,
// holds the identifier that a confirmation stores.
std::span<const DeclaredField> CustomerFields();

// Declares the customer record's fields on a closed dataset, in order; their component names are
// the dataset's name followed by the field name (ClientDataSet1CUST_ID).
void DeclareCustomerFields(TClientDataSet& dataSet);

} // namespace clientpick
