#include "server/RequestCost_p.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "protocol/CustomerRecord.h"
#include "protocol/DataPacket.h"
#include "server/DialogPlans.h"
#include "server/SqlText.h"
#include "server/StatementKey.h"

namespace clientpick::server {

namespace {

// SELECT * FROM CUSTOMER WHERE CUST_ID = 'literal' [ORDER BY name [ASC|DESC] [, ...]]: one row at
// most, found through the primary key.
bool isLookupByIdentifier(const SqlTokenStream& sql)
{
    if (sql.read.error != SqlLexer::Error::None)
        return false;
    const std::vector<SqlToken>& t = sql.read.tokens;
    const std::string_view key = packet::kCustomerRecord[0].name;
    if (t.size() < 8 || !t[0].isWord("SELECT") || !t[1].isSymbol('*') || !t[2].isWord("FROM")
        || !t[3].isWord(std::string(packet::kCustomerTable)) || !t[4].isWord("WHERE") || !t[5].isWord(std::string(key))
        || !t[6].isSymbol('=') || t[7].kind != SqlToken::Kind::String)
        return false;
    std::size_t i = 8;
    if (i == t.size())
        return true;
    if (i + 1 >= t.size() || !t[i].isWord("ORDER") || !t[i + 1].isWord("BY"))
        return false;
    i += 2;
    for (;;) {
        if (i >= t.size() || t[i].kind != SqlToken::Kind::Word)
            return false;
        ++i;
        if (i < t.size() && (t[i].isWord("ASC") || t[i].isWord("DESC")))
            ++i;
        if (i == t.size())
            return true;
        if (!t[i].isSymbol(','))
            return false;
        ++i;
    }
}

// A sample page (SELECT First n Skip m * FROM table) reads n + m rows: small for the dialog's ten,
// not for a free query's page of the whole table.
bool isSmallSample(const SqlTokenStream& sql)
{
    const std::vector<SqlToken>& t = sql.read.tokens;
    std::uint64_t rows = 0;
    for (const std::size_t i : { std::size_t(2), std::size_t(4) }) {
        if (i >= t.size() || t[i].kind != SqlToken::Kind::Number)
            return false;
        const char* const begin = sql.text.data() + t[i].begin;
        const char* const end = sql.text.data() + t[i].end;
        std::uint64_t n = 0;
        const auto [stop, error] = std::from_chars(begin, end, n);
        if (error != std::errc() || stop != end || n > RequestCosts::kSmallSampleRows)
            return false;
        rows += n;
    }
    return rows <= RequestCosts::kSmallSampleRows;
}

} // namespace

ExpectedCost RequestCosts::estimate(
    const std::string& provider, std::int32_t count, std::int32_t options, const std::string& commandText) const
{
    ExpectedCost cost;
    if (options & packet::kOptionReset) {
        cost.small = true;
        return cost;
    }
    const SqlTokenStream sql = readCommandText(commandText);
    cost.key = provider + '\n' + std::to_string(count) + '\n' + statementKey(sql);
    if (const auto it = m_measured.find(cost.key); it != m_measured.end()) {
        cost.ms = it->second.took;
    } else {
        const DialogStatement dialog = recogniseDialogStatement(sql);
        const bool small
            = (dialog.kind == DialogStatement::Kind::Sample && isSmallSample(sql)) || isLookupByIdentifier(sql);
        cost.ms = small ? std::chrono::milliseconds(0) : kUnknown;
    }
    cost.small = cost.ms < kSmall;
    return cost;
}

void RequestCosts::measured(const std::string& key, std::chrono::milliseconds took)
{
    if (key.empty())
        return;
    if (m_measured.size() >= kRemembered && !m_measured.count(key)) {
        // Forget the older half at once, so that a stream of new texts costs a sweep now and then
        // rather than one at every request.
        std::vector<std::uint64_t> times;
        times.reserve(m_measured.size());
        for (const auto& [k, m] : m_measured)
            times.push_back(m.when);
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        const std::uint64_t median = times[times.size() / 2];
        std::erase_if(m_measured, [median](const auto& entry) { return entry.second.when < median; });
    }
    m_measured[key] = Measurement { took, ++m_clock };
}

} // namespace clientpick::server
