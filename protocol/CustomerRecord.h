#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/DataPacket.h"

namespace clientpick::packet {

// One column of a record that both ends declare alike: the client's dataset field, the server's check
// of the table and the demo database's column all come from one such table.
struct RecordColumn {
    const char* name; // null-terminated: the dataset's field declarations take it as it is
    FieldKind kind;
    std::uint32_t size; // declared width of a text column in characters; 0 for the other kinds
    bool required; // a row needs a value in it (NOT NULL)

    constexpr bool isText() const { return isTextKind(kind); }
};

// The table that holds the customer record, as every statement and every piece of the database's
// schema names it.
inline constexpr std::string_view kCustomerTable = "CUSTOMER";

// The width of a text column of the customer list that states none.
inline constexpr std::uint32_t kDefaultTextSize = 20;

// The customer record: the 44 fields of the customer list in their fixed order; field 0, CUST_ID,
// holds the identifier that a confirmation stores. 34 text fields, 8 float and 2 integer fields; the
// dates CR_DATE and CHG_DATE are text. Only CUST_ID is required. The CUSTOMER table returns exactly
// these columns, in this order, for SELECT *.
inline constexpr std::array<RecordColumn, 44> kCustomerRecord { {
    { "CUST_ID", FieldKind::String, 10, true },
    { "CUST_NAME", FieldKind::String, 50, false },
    { "CUST_SNAME", FieldKind::String, kDefaultTextSize, false },
    { "INVO_HEAD", FieldKind::String, 50, false },
    { "CUST_CLASSID", FieldKind::String, 10, false },
    { "CUST_CLASSNAME", FieldKind::String, kDefaultTextSize, false },
    { "BOSS", FieldKind::String, kDefaultTextSize, false },
    { "TEL_1", FieldKind::String, kDefaultTextSize, false },
    { "TEL_2", FieldKind::String, kDefaultTextSize, false },
    { "E_MAIL", FieldKind::String, 50, false },
    { "FAX", FieldKind::String, kDefaultTextSize, false },
    { "BUSINESS_NUM", FieldKind::String, 10, false },
    { "BUSINESS_ADD", FieldKind::String, 60, false },
    { "MAIL_NUM", FieldKind::String, 5, false },
    { "CORP_ADD", FieldKind::String, 60, false },
    { "FREI_ADD", FieldKind::String, 60, false },
    { "BILL_ADD", FieldKind::String, 60, false },
    { "CON_MAN", FieldKind::String, kDefaultTextSize, false },
    { "CON_PHONE", FieldKind::String, kDefaultTextSize, false },
    { "CON_MPHONE", FieldKind::String, kDefaultTextSize, false },
    { "SALES_ID", FieldKind::String, 10, false },
    { "SALES_NAME", FieldKind::String, kDefaultTextSize, false },
    { "CASH_DISCOUNT", FieldKind::Float, 0, false },
    { "TAX_KIND", FieldKind::String, 10, false },
    { "BANK_ID", FieldKind::String, kDefaultTextSize, false },
    { "BANK_NAME", FieldKind::String, 50, false },
    { "ACC_UPPER", FieldKind::Float, 0, false },
    { "BILL_UPPER", FieldKind::Float, 0, false },
    { "BEFORE_NOTREC", FieldKind::Float, 0, false },
    { "BEFORE_ADVREC", FieldKind::Float, 0, false },
    { "NOTREC", FieldKind::Float, 0, false },
    { "ADVREC", FieldKind::Float, 0, false },
    { "NOT_PAYBILL", FieldKind::Float, 0, false },
    { "REC_KIND", FieldKind::String, 10, false },
    { "FRI_KIND", FieldKind::String, 10, false },
    { "CLOSE_ACC", FieldKind::String, 10, false },
    { "CLOSE_ACCDATE", FieldKind::Integer, 0, false },
    { "REC_DAY", FieldKind::Integer, 0, false },
    { "STATE", FieldKind::String, 10, false },
    { "PRICE_FLAG", FieldKind::String, 1, false },
    { "CR_DATE", FieldKind::String, 10, false },
    { "REMARK", FieldKind::String, 200, false },
    { "CHG_DATE", FieldKind::String, 10, false },
    { "CHG_USER", FieldKind::String, 10, false },
} };

} // namespace clientpick::packet
