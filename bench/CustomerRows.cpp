/*
 * Builds a customer-record packet in memory from fixed word tables and one seeded generator. The
 * field list is taken from CustomerFields(), then every row is written value by value in that same
 * order. The helpers draw from a generator passed by reference, so they share one sequence and the
 * order of the calls decides the values. The last row alone gets a fixed name, which gives a
 * search a known target.
 */
#include "bench/CustomerRows.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/CustomerFields.h"
#include "protocol/PacketWriter.h"
#include "tools/SeededRandom.h"

namespace clientpick::bench {

namespace {

using packet::FieldDesc;

using tools::SeededRandom;

const char* const kCities[] = { "台北", "新北", "桃園", "台中", "台南", "高雄", "新竹", "基隆", "嘉義", "彰化" };
const char* const kWords[] = { "永", "豐", "興", "隆", "泰", "昌", "華", "成", "大", "信", "義", "和", "群", "益", "達",
    "福", "順", "宏", "盛", "光", "明", "新", "金", "聯", "合", "億" };
const char* const kSuffixes[] = { "企業有限公司", "股份有限公司", "商行", "實業社", "貿易有限公司", "工業社" };
// Some of these come close to kLastNameKey without beginning with it: "Elan Motors" lacks the
// accent and "Élite Trading" parts from it at the third letter. A name added here that did begin
// with the key would be found before the last row.
const char* const kLatinNames[] = { "Élite Trading", "Eastern Foods", "Alpha Supply", "Östra Import",
    "ＦＵＪＩ Trading", "eLand Retail", "Elan Motors", "Omega Parts" };
const char* const kSurnames[] = { "陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊", "許", "鄭" };
const char* const kGiven[] = { "志", "明", "淑", "芬", "家", "豪", "怡", "君", "建", "宏", "美", "玲", "俊", "傑" };
const char* const kDistricts[] = { "信義區", "大安區", "中山區", "板橋區", "中壢區", "西屯區", "東區", "前鎮區" };
const char* const kRoads[] = { "忠孝東路", "中山北路", "民生路", "復興南路", "文心路", "中華路", "成功路" };
const char* const kClasses[] = { "批發", "零售", "經銷", "直營" };
const char* const kBanks[] = { "台北富邦銀行", "國泰世華銀行", "第一銀行", "合作金庫", "玉山銀行" };
const char* const kRemarks[] = { "月結30天", "客戶要求'月結'", "請先電話聯絡", "週六不收貨" };

std::string person(SeededRandom& r)
{
    return std::string(r.pick(kSurnames)) + r.pick(kGiven) + r.pick(kGiven);
}

std::string company(SeededRandom& r)
{
    if (r.chance(10))
        return std::string(r.pick(kLatinNames)) + " " + r.pick(kCities);
    return std::string(r.pick(kCities)) + r.pick(kWords) + r.pick(kWords) + r.pick(kSuffixes);
}

std::string address(SeededRandom& r)
{
    return std::string(r.pick(kCities)) + "市" + r.pick(kDistricts) + r.pick(kRoads) + std::to_string(1 + r.below(5))
        + "段" + std::to_string(1 + r.below(300)) + "號" + std::to_string(1 + r.below(20)) + "樓";
}

std::string phone(SeededRandom& r)
{
    return "0" + std::to_string(2 + r.below(7)) + "-" + r.digits(4) + "-" + r.digits(4);
}

std::string date(SeededRandom& r)
{
    char buf[16];
    // Days stop at 28 so that every month has them, February included. The text takes 10
    // characters and its terminator, which fit in buf.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", 2015 + static_cast<int>(r.below(10)),
        1 + static_cast<int>(r.below(12)), 1 + static_cast<int>(r.below(28)));
    return buf;
}

double amount(SeededRandom& r)
{
    // Drawn as whole cents and then divided, so an amount has at most two decimals: 12345 gives
    // 123.45.
    return static_cast<double>(r.below(50'000'000)) / 100.0;
}

} // namespace

std::string customerRecordPacket(std::size_t rows)
{
    std::vector<FieldDesc> fields;
    // The add calls below must follow this order. A row takes 44 values: 26 before the loop of
    // amounts, 7 in it and 11 after, so a field added or moved in CustomerFields() needs the same
    // change there.
    for (const DeclaredField& f : CustomerFields())
        fields.push_back(
            FieldDesc { f.fieldName, f.kind, static_cast<std::uint32_t>(f.size), f.required, 0, std::nullopt });
    packet::PacketWriter w(0, fields);
    SeededRandom r(20240601);
    // The text is an argument, so it is drawn before the chance of a null is tried. A null thus
    // uses up the same draws as a value would.
    auto textOrNull = [&](int percentNull, const std::string& text) {
        if (r.chance(percentNull))
            w.addNull();
        else
            w.addText(text);
    };
    for (std::size_t i = 0; i < rows; ++i) {
        // The last row draws no company name. With 3 rows, i = 2 gets kLastName; with 1 row, that
        // row is the only one; with 0, the loop is skipped and the packet has fields but no rows.
        const std::string name = i + 1 == rows ? std::string(kLastName) : company(r);
        const std::string corp = address(r);
        w.beginRow();
        // Unique in the packet: C100000 for the first row, C1099999 for the last of a million.
        // Past C999999 the numbers have seven digits, so text order is no longer number order.
        w.addText("C" + std::to_string(100000 + i)); // CUST_ID
        w.addText(name); // CUST_NAME
        // Counts bytes, not characters: six bytes are two Chinese characters of three bytes each,
        // but "Élite" for "Élite Trading", as É takes two. A new name must also have a character
        // boundary at byte six.
        w.addText(name.substr(0, 6)); // CUST_SNAME: two characters
        w.addText(name); // INVO_HEAD
        w.addText("A" + r.digits(1)); // CUST_CLASSID
        w.addText(r.pick(kClasses)); // CUST_CLASSNAME
        w.addText(person(r)); // BOSS
        w.addText(phone(r)); // TEL_1
        textOrNull(50, phone(r)); // TEL_2
        w.addText("service" + r.digits(4) + "@example.com.tw"); // E_MAIL
        textOrNull(30, phone(r)); // FAX
        w.addText(r.digits(8)); // BUSINESS_NUM
        w.addText(corp); // BUSINESS_ADD
        w.addText(r.digits(3)); // MAIL_NUM
        w.addText(corp); // CORP_ADD
        textOrNull(40, address(r)); // FREI_ADD
        textOrNull(40, address(r)); // BILL_ADD
        w.addText(person(r)); // CON_MAN
        w.addText(phone(r)); // CON_PHONE
        w.addText("09" + r.digits(2) + "-" + r.digits(3) + "-" + r.digits(3)); // CON_MPHONE
        w.addText("S" + r.digits(3)); // SALES_ID
        w.addText(person(r)); // SALES_NAME
        w.addDouble(r.chance(70) ? 1.0 : 0.95); // CASH_DISCOUNT
        w.addText(std::to_string(1 + r.below(3))); // TAX_KIND
        w.addText(r.digits(3)); // BANK_ID
        w.addText(r.pick(kBanks)); // BANK_NAME
        for (int k = 0; k < 7; ++k) // ACC_UPPER to NOT_PAYBILL
            w.addDouble(amount(r));
        w.addText(std::to_string(1 + r.below(3))); // REC_KIND
        w.addText(std::to_string(1 + r.below(3))); // FRI_KIND
        w.addText(std::to_string(1 + r.below(2))); // CLOSE_ACC
        w.addInt(static_cast<std::int64_t>(20 + r.below(11))); // CLOSE_ACCDATE
        w.addInt(static_cast<std::int64_t>(30 + r.below(60))); // REC_DAY
        w.addText("Y"); // STATE
        w.addText("A"); // PRICE_FLAG
        w.addText(date(r)); // CR_DATE
        textOrNull(80, r.pick(kRemarks)); // REMARK
        w.addText(date(r)); // CHG_DATE
        w.addText("admin"); // CHG_USER
        w.endRow();
    }
    return w.finish();
}

} // namespace clientpick::bench
