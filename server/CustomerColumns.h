#pragma once

#include <array>
#include <string_view>

namespace clientpick::server {

// The customer record's columns as the CUSTOMER table must hold them, in order, for
// clientpick-server --check. The record itself lives in the dataset layer, which the server does
// not link; the demo database tool declares the same columns, and a test holds the three together.
struct CustomerColumnShape {
    std::string_view name;
    bool text; // a text column; the others hold numbers
};

inline constexpr std::array<CustomerColumnShape, 44> kCustomerColumns { {
    { "CUST_ID", true },
    { "CUST_NAME", true },
    { "CUST_SNAME", true },
    { "INVO_HEAD", true },
    { "CUST_CLASSID", true },
    { "CUST_CLASSNAME", true },
    { "BOSS", true },
    { "TEL_1", true },
    { "TEL_2", true },
    { "E_MAIL", true },
    { "FAX", true },
    { "BUSINESS_NUM", true },
    { "BUSINESS_ADD", true },
    { "MAIL_NUM", true },
    { "CORP_ADD", true },
    { "FREI_ADD", true },
    { "BILL_ADD", true },
    { "CON_MAN", true },
    { "CON_PHONE", true },
    { "CON_MPHONE", true },
    { "SALES_ID", true },
    { "SALES_NAME", true },
    { "CASH_DISCOUNT", false },
    { "TAX_KIND", true },
    { "BANK_ID", true },
    { "BANK_NAME", true },
    { "ACC_UPPER", false },
    { "BILL_UPPER", false },
    { "BEFORE_NOTREC", false },
    { "BEFORE_ADVREC", false },
    { "NOTREC", false },
    { "ADVREC", false },
    { "NOT_PAYBILL", false },
    { "REC_KIND", true },
    { "FRI_KIND", true },
    { "CLOSE_ACC", true },
    { "CLOSE_ACCDATE", false },
    { "REC_DAY", false },
    { "STATE", true },
    { "PRICE_FLAG", true },
    { "CR_DATE", true },
    { "REMARK", true },
    { "CHG_DATE", true },
    { "CHG_USER", true },
} };

} // namespace clientpick::server
