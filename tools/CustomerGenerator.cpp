/*
 * Builds made-up customer rows for the demo database, reproducible from a seed. A row's random
 * source is derived from the seed and the row's index, so rows can be made in any order and
 * independently of each other. Cities, brands and codes come from fixed tables; helpers turn draws
 * into phones, addresses, dates and amounts. The values are appended in the order of the
 * protocol's record table, from which the column list is also taken. Since the draws form one
 * sequence, adding, removing or reordering one changes what follows in the row.
 */
#include "tools/CustomerGenerator.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "protocol/CustomerRecord.h"
#include "tools/SeededRandom.h"

namespace clientpick::tools {

namespace {

struct District {
    std::string_view name;
    std::string_view postCode;
};

struct City {
    std::string_view shortName; // the prefix of company names
    std::string_view fullName; // in addresses
    std::string_view idCode; // the first two characters of CUST_ID
    std::string_view areaCode;
    // A relative share, not a percentage: the weights add up to 98, so 18 means 18 of 98 customers
    // on average.
    unsigned weight;
    // One of the four is drawn by index, so each place must be filled; a city with fewer distinct
    // districts repeats an entry.
    std::array<District, 4> districts;
};

// Contents, order and weights all feed the seeded result: an edit here changes the customers that
// an existing seed gives.
const std::array<City, 13> kCities { {
    { "台北", "台北市", "TP", "02", 18,
        { { { "中山區", "104" }, { "大安區", "106" }, { "信義區", "110" }, { "內湖區", "114" } } } },
    { "新北", "新北市", "NT", "02", 12,
        { { { "板橋區", "220" }, { "三重區", "241" }, { "中和區", "235" }, { "新莊區", "242" } } } },
    { "基隆", "基隆市", "KL", "02", 3,
        { { { "仁愛區", "200" }, { "信義區", "201" }, { "中正區", "202" }, { "七堵區", "206" } } } },
    { "桃園", "桃園市", "TY", "03", 9,
        { { { "桃園區", "330" }, { "中壢區", "320" }, { "平鎮區", "324" }, { "龜山區", "333" } } } },
    { "新竹", "新竹市", "HC", "03", 7,
        { { { "東區", "300" }, { "北區", "300" }, { "香山區", "300" }, { "東區", "300" } } } },
    { "台中", "台中市", "TC", "04", 12,
        { { { "西屯區", "407" }, { "北屯區", "406" }, { "南屯區", "408" }, { "豐原區", "420" } } } },
    { "彰化", "彰化縣", "CH", "04", 5,
        { { { "彰化市", "500" }, { "員林市", "510" }, { "鹿港鎮", "505" }, { "和美鎮", "508" } } } },
    { "嘉義", "嘉義市", "CY", "05", 3,
        { { { "東區", "600" }, { "西區", "600" }, { "東區", "600" }, { "西區", "600" } } } },
    { "台南", "台南市", "TN", "06", 9,
        { { { "中西區", "700" }, { "東區", "701" }, { "永康區", "710" }, { "安平區", "708" } } } },
    { "高雄", "高雄市", "KH", "07", 12,
        { { { "苓雅區", "802" }, { "前鎮區", "806" }, { "三民區", "807" }, { "左營區", "813" } } } },
    { "屏東", "屏東縣", "PT", "08", 3,
        { { { "屏東市", "900" }, { "潮州鎮", "920" }, { "東港鎮", "928" }, { "恆春鎮", "946" } } } },
    { "宜蘭", "宜蘭縣", "IL", "03", 3,
        { { { "宜蘭市", "260" }, { "羅東鎮", "265" }, { "蘇澳鎮", "270" }, { "頭城鎮", "261" } } } },
    { "花蓮", "花蓮縣", "HL", "03", 2,
        { { { "花蓮市", "970" }, { "吉安鄉", "973" }, { "壽豐鄉", "974" }, { "玉里鎮", "981" } } } },
} };

struct Brand {
    std::string_view name;
    std::string_view latin; // for e-mail addresses
};

const std::array<Brand, 40> kBrands { {
    { "永豐", "yungfeng" },
    { "大同", "tatung" },
    { "鴻興", "hunghsing" },
    { "華新", "huahsin" },
    { "金泰", "chintai" },
    { "聯發", "lienfa" },
    { "長榮", "changjung" },
    { "建宏", "chienhung" },
    { "信義", "hsinyi" },
    { "富邦", "fubang" },
    { "宏達", "hungta" },
    { "正新", "chenghsin" },
    { "台達", "taita" },
    { "國泰", "kuotai" },
    { "新光", "hsinkuang" },
    { "遠東", "yuantung" },
    { "統一", "tungyi" },
    { "和泰", "hotai" },
    { "中興", "chunghsing" },
    { "萬通", "wantung" },
    { "東元", "tungyuan" },
    { "三商", "sanshang" },
    { "日盛", "jihsheng" },
    { "振興", "chenhsing" },
    { "德昌", "tehchang" },
    { "隆昌", "lungchang" },
    { "泰山", "taishan" },
    { "美華", "meihua" },
    { "嘉新", "chiahsin" },
    { "福懋", "fumao" },
    { "光寶", "kuangpao" },
    { "欣興", "hsinhsing" },
    { "南亞", "nanya" },
    { "豐泰", "fengtai" },
    { "寶成", "paocheng" },
    { "億光", "yikuang" },
    { "立德", "lite" },
    { "茂順", "maoshun" },
    { "昇陽", "shengyang" },
    { "建準", "chienchun" },
} };

const std::array<std::string_view, 28> kTrades { "電子", "機械", "貿易", "食品", "塑膠", "紡織", "五金", "建設", "印刷",
    "光電", "精密", "化工", "資訊", "科技", "實業", "工業", "國際", "開發", "企業", "汽車", "醫療器材", "生技", "文具",
    "家具", "包裝", "物流", "餐飲", "電機" };

// Repeated entries weight the draw: five of the fourteen places are 股份有限公司, four 有限公司 and two 企業社.
const std::array<std::string_view, 14> kSuffixes { "股份有限公司", "股份有限公司", "股份有限公司", "股份有限公司",
    "股份有限公司", "有限公司", "有限公司", "有限公司", "有限公司", "企業社", "企業社", "行", "商行", "工作室" };

// Latin names with an apostrophe: the quote that every statement must double.
const std::array<std::string_view, 6> kQuotedNames { "Joe's", "Mary's", "O'Neil", "D'Art", "Lee's", "Tom's" };

const std::array<std::string_view, 30> kSurnames { "陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊", "許",
    "鄭", "謝", "洪", "郭", "邱", "曾", "廖", "賴", "徐", "周", "葉", "蘇", "莊", "呂", "江", "何", "蕭", "羅", "高" };
const std::array<std::string_view, 20> kGivenNames { "志明", "淑芬", "建宏", "雅婷", "家豪", "怡君", "俊傑", "美玲",
    "冠宇", "佩君", "宗翰", "詩涵", "承恩", "欣怡", "文雄", "秀英", "國華", "麗華", "明德", "惠美" };

const std::array<std::string_view, 20> kRoads { "中山路", "中正路", "民生東路", "忠孝東路", "復興北路", "建國路",
    "民權路", "和平東路", "光復路", "成功路", "中華路", "自由路", "文化路", "三民路", "博愛路", "仁愛路", "信義路",
    "南京東路", "八德路", "大同路" };
const std::array<std::string_view, 5> kSections { "一段", "二段", "三段", "四段", "五段" };

struct Code {
    std::string_view id;
    std::string_view name;
};
const std::array<Code, 10> kClasses { { { "A01", "零售商" }, { "A02", "批發商" }, { "B01", "經銷商" },
    { "B02", "代理商" }, { "C01", "製造業" }, { "C02", "營建業" }, { "D01", "政府機關" }, { "D02", "學校" },
    { "E01", "醫療院所" }, { "F01", "餐飲業" } } };
const std::array<Code, 12> kBanks { { { "004", "臺灣銀行" }, { "005", "臺灣土地銀行" }, { "006", "合作金庫商業銀行" },
    { "007", "第一商業銀行" }, { "008", "華南商業銀行" }, { "009", "彰化商業銀行" }, { "012", "台北富邦商業銀行" },
    { "013", "國泰世華商業銀行" }, { "017", "兆豐國際商業銀行" }, { "808", "玉山商業銀行" },
    { "812", "台新國際商業銀行" }, { "822", "中國信託商業銀行" } } };
// The fourth remark contains an apostrophe, so quoting is exercised in this column as well as in
// the names.
const std::array<std::string_view, 8> kRemarks { "月底前請先電話聯絡", "送貨請走後門", "發票需註明統編",
    "O'Neil 先生為主要聯絡人", "逾期帳款請注意", "舊客戶，價格依合約", "週六不收貨", "請開立三聯式發票" };

constexpr unsigned kSalesPeople = 40;

// Weighted choice: n is drawn below the sum of weights and each city passed takes its weight off.
// With n = 20, 台北 (18) is passed, 2 remains, and 2 is below 12, so 新北 is chosen. The return after
// the loop is not reached while n is below the total.
const City& pickCity(SeededRandom& r)
{
    unsigned total = 0;
    for (const City& c : kCities)
        total += c.weight;
    unsigned n = r.below(total);
    for (const City& c : kCities) {
        if (n < c.weight)
            return c;
        n -= c.weight;
    }
    return kCities.front();
}

// Every draw is its own statement: the order in which operands of + are evaluated is unspecified, and
// a seed must give the same customers with any compiler.
std::string personName(SeededRandom& r)
{
    std::string name(r.pick(kSurnames));
    name += r.pick(kGivenNames);
    return name;
}

// Splits the number before its last four digits: eight digits give "(02)2345-6789", seven give
// "(04)234-5678". For area code 02 the length costs no draw, because the condition stops at the
// first test.
std::string phone(SeededRandom& r, const City& city)
{
    // Taipei numbers have eight digits, the others seven or eight.
    const unsigned length = city.areaCode == "02" || r.chance(50) ? 8 : 7;
    // The first digit runs from 2 to 9, so a local number does not begin with 0 or 1.
    std::string number = std::to_string(2 + r.below(8));
    number += r.digits(length - 1);
    return "(" + std::string(city.areaCode) + ")" + number.substr(0, length - 4) + "-" + number.substr(length - 4);
}

// Gives the form "0912-345-678": a fixed 09 and eight drawn digits, taken in three separate
// statements to keep their order.
std::string mobile(SeededRandom& r)
{
    std::string number = "09" + r.digits(2);
    number += "-" + r.digits(3);
    number += "-" + r.digits(3);
    return number;
}

// Section, floor and suffix are drawn independently, for example 台北市大安區中山路二段120號5樓之3; without a
// floor the suffix follows 號 directly.
std::string address(SeededRandom& r, const City& city, const District& district)
{
    std::string a = std::string(city.fullName) + std::string(district.name) + std::string(r.pick(kRoads));
    if (r.chance(50))
        a += r.pick(kSections);
    a += std::to_string(1 + r.below(400)) + "號";
    if (r.chance(60))
        a += std::to_string(1 + r.below(20)) + "樓";
    if (r.chance(15))
        a += "之" + std::to_string(1 + r.below(9));
    return a;
}

// Both years are included: 2012 to 2020 draws from nine values. Days stop at 28 so that every
// month has them, and the zero padding makes the texts sort by date.
std::string date(SeededRandom& r, int fromYear, int toYear)
{
    const int year = fromYear + static_cast<int>(r.below(static_cast<unsigned>(toYear - fromYear + 1)));
    const unsigned month = 1 + r.below(12);
    const unsigned day = 1 + r.below(28);
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", year, month, day);
    return text;
}

// About a quarter of the amounts are exactly zero. Otherwise, with maxThousands 300, the result
// lies between 0.00 and 299999.99.
double amount(SeededRandom& r, unsigned maxThousands)
{
    if (r.chance(25))
        return 0.0;
    const double whole = r.below(maxThousands * 1000);
    return whole + static_cast<double>(r.below(100)) / 100.0;
}

// Combines two numbers into one seed. The product wraps at 64 bits, and because the multiplier is
// odd, different b give different starting values for the same a, so neighbouring indexes do not
// share a source.
std::uint64_t mix(std::uint64_t a, std::uint64_t b)
{
    SeededRandom r(a ^ (b * 0xd1b54a32d192ed03ull));
    return r.next();
}

// The demo database declares the protocol's record table with the three kinds it holds; another kind
// in the table fails to compile here.
constexpr CustomerColumn::Kind columnKind(packet::FieldKind kind)
{
    switch (kind) {
    case packet::FieldKind::String:
        return CustomerColumn::Kind::Text;
    case packet::FieldKind::Float:
        return CustomerColumn::Kind::Float;
    case packet::FieldKind::Integer:
        return CustomerColumn::Kind::Integer;
    default:
        // A throw may not be reached while a constant is evaluated, and kColumns is one, so this
        // line stops the build there.
        throw std::logic_error("the demo database has no column of this kind");
    }
}

// Copied from the record table at compile time, keeping its order, which customer() has to follow.
constexpr auto kColumns = [] {
    std::array<CustomerColumn, packet::kCustomerRecord.size()> columns {};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const packet::RecordColumn& c = packet::kCustomerRecord[i];
        columns[i] = { c.name, columnKind(c.kind), c.size, c.required };
    }
    return columns;
}();

} // namespace

const std::vector<CustomerColumn>& customerColumns()
{
    static const std::vector<CustomerColumn> columns(kColumns.begin(), kColumns.end());
    return columns;
}

CustomerGenerator::CustomerGenerator(std::uint64_t seed)
    : m_seed(seed)
{
}

// Returns one value per column, by position. The object is not changed, so repeated calls with the
// same index agree.
std::vector<CustomerValue> CustomerGenerator::customer(std::uint64_t index) const
{
    SeededRandom r(mix(m_seed, index));
    const City& city = pickCity(r);
    const District& district = city.districts[r.below(4)];
    const Brand& brand = r.pick(kBrands);
    const std::string_view trade = r.pick(kTrades);

    std::string name;
    // About 2% of the names carry an apostrophe. Of the rest, 88% begin with the city, which
    // leaves nearly 12% of all names without one.
    if (r.chance(2)) {
        name = std::string(city.shortName) + std::string(r.pick(kQuotedNames)) + std::string(trade);
        name += r.pick(kSuffixes);
    } else if (r.chance(88)) {
        name = std::string(city.shortName) + std::string(brand.name) + std::string(trade);
        name += r.pick(kSuffixes);
    } else {
        name = std::string(brand.name) + std::string(trade);
        name += r.pick(kSuffixes);
    }

    char id[16];
    // The precision takes two characters and does not rely on a terminating null. Index 0 in 台北
    // gives TP0000001. The number alone makes the id unique, whatever the city; seven digits are a
    // minimum, and from index 9999999 on it grows to eight.
    std::snprintf(id, sizeof id, "%.2s%07llu", city.idCode.data(), static_cast<unsigned long long>(index + 1));
    const Code& customerClass = r.pick(kClasses);
    const unsigned sales = r.below(kSalesPeople);
    // Seeded by the sales number and not by the customer, so a sales code has the same person's
    // name in every row of one seed. A draw of 4 gives S005.
    SeededRandom salesNames(mix(m_seed, 0xabcdefull + sales));
    char salesId[8];
    std::snprintf(salesId, sizeof salesId, "S%03u", sales + 1);
    const Code& bank = r.pick(kBanks);
    const std::string corpAddress = address(r, city, district);
    // The two year ranges do not overlap, so a change date is later than its creation date.
    const std::string createdOn = date(r, 2012, 2020);
    const std::string changedOn = date(r, 2021, 2025);
    static const std::array<std::string_view, 4> taxKinds { "應稅", "應稅", "免稅", "零稅率" };
    static const std::array<std::string_view, 4> receiptKinds { "月結", "現金", "支票", "匯款" };
    static const std::array<std::string_view, 4> freightKinds { "自取", "貨運", "宅配", "快遞" };
    static const std::array<std::string_view, 3> priceFlags { "A", "B", "C" };
    static const std::array<std::string_view, 6> users { "ADMIN", "USER01", "USER02", "USER03", "USER04", "USER05" };
    static const std::array<double, 5> discounts { 0.0, 0.5, 1.0, 1.5, 2.0 };
    static const std::array<double, 7> limits { 0, 50000, 100000, 200000, 500000, 1000000, 3000000 };
    // Works out at about 60% for day 25 and 20% each for 31 and 20.
    const std::int32_t closingDay = r.chance(60) ? 25 : (r.chance(50) ? 31 : 20);

    // The value is built before the call, so its draws are spent even when the result is null; the
    // percentage is the share of rows that keep the value.
    auto maybe = [&](unsigned percent, std::string value) -> CustomerValue {
        if (r.chance(percent))
            return value;
        return std::monostate {};
    };

    std::vector<CustomerValue> v;
    // One place for each of the 44 values appended below. Their position is their column, so a new
    // column needs its value at the matching place.
    v.reserve(44);
    v.emplace_back(std::string(id));
    v.emplace_back(name);
    // The short name leaves out city and suffix, and uses the brand even where the full name has a
    // quoted Latin one.
    v.emplace_back(std::string(brand.name) + std::string(trade));
    v.push_back(maybe(90, name));
    v.emplace_back(std::string(customerClass.id));
    v.emplace_back(std::string(customerClass.name));
    v.emplace_back(personName(r));
    v.emplace_back(phone(r, city));
    v.push_back(maybe(40, phone(r, city)));
    std::string mail = r.chance(50) ? "service" : "sales";
    mail += std::to_string(r.below(100)) + "@" + std::string(brand.latin) + ".com.tw";
    v.push_back(maybe(85, mail));
    v.push_back(maybe(70, phone(r, city)));
    v.emplace_back(r.digits(8));
    v.emplace_back(corpAddress);
    v.emplace_back(std::string(district.postCode));
    v.emplace_back(corpAddress);
    // Most rows repeat the company address; the others get a new one in the same city and
    // district, so the postal code above still fits.
    v.emplace_back(r.chance(70) ? corpAddress : address(r, city, district));
    v.emplace_back(r.chance(80) ? corpAddress : address(r, city, district));
    v.emplace_back(personName(r));
    v.emplace_back(phone(r, city));
    v.push_back(maybe(80, mobile(r)));
    v.emplace_back(std::string(salesId));
    // Drawn from salesNames; using r here would give one sales code many names.
    v.emplace_back(personName(salesNames));
    v.emplace_back(r.pick(discounts));
    v.emplace_back(std::string(r.pick(taxKinds)));
    v.push_back(r.chance(85) ? CustomerValue(std::string(bank.id)) : CustomerValue());
    // Looks at the bank code just appended, so code and name are both present or both null.
    // Nothing may be appended between the two.
    v.push_back(
        std::holds_alternative<std::string>(v.back()) ? CustomerValue(std::string(bank.name)) : CustomerValue());
    v.emplace_back(r.pick(limits));
    v.emplace_back(r.pick(limits));
    v.emplace_back(amount(r, 300));
    v.emplace_back(amount(r, 50));
    v.emplace_back(amount(r, 500));
    v.emplace_back(amount(r, 80));
    v.emplace_back(amount(r, 200));
    v.emplace_back(std::string(r.pick(receiptKinds)));
    v.emplace_back(std::string(r.pick(freightKinds)));
    // The same day appears as text and as a number: 25 gives 每月25日 here and 25 in the next column.
    v.emplace_back("每月" + std::to_string(closingDay) + "日");
    v.emplace_back(closingDay);
    // Yields 30, 60 or 90; the cast selects the variant's integer alternative.
    v.emplace_back(static_cast<std::int32_t>(30 * (1 + r.below(3))));
    v.emplace_back(std::string(r.chance(92) ? "正常" : (r.chance(50) ? "停用" : "暫停")));
    v.emplace_back(std::string(r.pick(priceFlags)));
    v.emplace_back(createdOn);
    // The remark is picked even for the 70% of rows that end up with null, so later draws do not
    // depend on that outcome.
    v.push_back(maybe(30, std::string(r.pick(kRemarks))));
    v.emplace_back(changedOn);
    v.emplace_back(std::string(r.pick(users)));
    return v;
}

} // namespace clientpick::tools
