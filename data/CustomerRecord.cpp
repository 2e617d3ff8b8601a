/*
 * Holds the customer record as a constant table of column name, kind, width and required flag, and
 * offers it in two ways. One function returns a view of the table; the other walks it and adds one
 * field per row to the dataset it is given. Both read the same rows, so their order and contents
 * agree.
 */
#include "data/CustomerRecord.h"

#include "data/TClientDataSet.h"

namespace clientpick {

namespace {

using packet::FieldKind;

constexpr FieldKind kText = FieldKind::String;
constexpr FieldKind kFloat = FieldKind::Float;
constexpr FieldKind kInteger = FieldKind::Integer;
// Width of the text columns whose row gives no number of its own; changing it resizes all those
// rows at once.
constexpr int kDefaultTextSize = 20;

// Row order becomes the order in which the fields are added. Number rows carry size 0, and CUST_ID
// is the only row marked required.
constexpr DeclaredField kCustomerRecord[] = {
    { "CUST_ID", kText, 10, true },
    { "CUST_NAME", kText, 50, false },
    { "CUST_SNAME", kText, kDefaultTextSize, false },
    { "INVO_HEAD", kText, 50, false },
    { "CUST_CLASSID", kText, 10, false },
    { "CUST_CLASSNAME", kText, kDefaultTextSize, false },
    { "BOSS", kText, kDefaultTextSize, false },
    { "TEL_1", kText, kDefaultTextSize, false },
    { "TEL_2", kText, kDefaultTextSize, false },
    { "E_MAIL", kText, 50, false },
    { "FAX", kText, kDefaultTextSize, false },
    { "BUSINESS_NUM", kText, 10, false },
    { "BUSINESS_ADD", kText, 60, false },
    { "MAIL_NUM", kText, 5, false },
    { "CORP_ADD", kText, 60, false },
    { "FREI_ADD", kText, 60, false },
    { "BILL_ADD", kText, 60, false },
    { "CON_MAN", kText, kDefaultTextSize, false },
    { "CON_PHONE", kText, kDefaultTextSize, false },
    { "CON_MPHONE", kText, kDefaultTextSize, false },
    { "SALES_ID", kText, 10, false },
    { "SALES_NAME", kText, kDefaultTextSize, false },
    { "CASH_DISCOUNT", kFloat, 0, false },
    { "TAX_KIND", kText, 10, false },
    { "BANK_ID", kText, kDefaultTextSize, false },
    { "BANK_NAME", kText, 50, false },
    { "ACC_UPPER", kFloat, 0, false },
    { "BILL_UPPER", kFloat, 0, false },
    { "BEFORE_NOTREC", kFloat, 0, false },
    { "BEFORE_ADVREC", kFloat, 0, false },
    { "NOTREC", kFloat, 0, false },
    { "ADVREC", kFloat, 0, false },
    { "NOT_PAYBILL", kFloat, 0, false },
    { "REC_KIND", kText, 10, false },
    { "FRI_KIND", kText, 10, false },
    { "CLOSE_ACC", kText, 10, false },
    { "CLOSE_ACCDATE", kInteger, 0, false },
    { "REC_DAY", kInteger, 0, false },
    { "STATE", kText, 10, false },
    { "PRICE_FLAG", kText, 1, false },
    { "CR_DATE", kText, 10, false },
    { "REMARK", kText, 200, false },
    { "CHG_DATE", kText, 10, false },
    { "CHG_USER", kText, 10, false },
};

// Adding or dropping a row stops the build until this count is changed too; names and order are
// not covered.
static_assert(std::size(kCustomerRecord) == 44);

} // namespace

std::span<const DeclaredField> CustomerRecord()
{
    return kCustomerRecord;
}

void DeclareCustomerRecord(TClientDataSet& dataSet)
{
    for (const DeclaredField& f : kCustomerRecord)
        dataSet.AddField(f.fieldName, f.kind, f.size, f.required);
}

} // namespace clientpick
