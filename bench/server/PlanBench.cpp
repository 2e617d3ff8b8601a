// The engine's plans for the dialog's statements, side by side on one database: each statement as
// the server runs it (SUBSTR written as the built-in) with the plan the optimizer picks and with the
// plans that the server may choose instead, fetched raw, medians of the rounds. The figures behind
// the server's plan choice (docs/performance.md, "The plan of each dialog statement").
//
//   build/bench/plan_bench [DATABASE [ROUNDS]]     (default: the 100,000-customer bench database, 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchDatabase.h"
#include "server/FirebirdClient.h"
#include "tests/support/FirebirdAttachment.h"

namespace {

// Takes its own copy, so sorting leaves the caller's round order alone. An even count gives the
// upper of the two middle values: with 4 rounds, index 2, the third smallest. The vector must not
// be empty; main ensures that by running at least one round.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds SQL text only: ("CUST_NAME", 2) gives SUBSTRING((CUST_NAME) FROM (1) FOR (2)). The field
// goes in unquoted, so it must be a plain column name.
std::string prefix(const std::string& field, int n)
{
    return "SUBSTRING((" + field + ") FROM (1) FOR (" + std::to_string(n) + "))";
}

} // namespace

int main(int argc, char** argv)
{
    clientpick::server::prepareEmbeddedFolders();
    const std::string database = argc > 1 ? argv[1] : clientpick::bench::benchDatabase("customers", 100'000);
    // atoi gives 0 for text that is no number; max lifts that, and negative counts, to 1, so
    // median always has a value to pick.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    clientpick::testing::FirebirdAttachment raw(database);
    struct Variant {
        std::string label;
        std::string text;
    };
    std::vector<std::vector<Variant>> sets;
    struct Group {
        const char* field;
        int n;
    };
    for (const Group g : { Group { "CUST_NAME", 2 }, Group { "CUST_ID", 1 }, Group { "CUST_NAME", 3 } }) {
        const std::string p = prefix(g.field, g.n);
        const std::string head = "SELECT " + p + " AS ID,COUNT(*) FROM CUSTOMER GROUP BY " + p;
        sets.push_back(
            { { std::string("group ") + g.field + "," + std::to_string(g.n) + " optimizer", head + " ORDER BY 1" },
                { "  natural + sort", head + " PLAN SORT (CUSTOMER NATURAL) ORDER BY 1" } });
    }
    struct Member {
        const char* field;
        int n;
        const char* id;
    };
    for (const Member m :
        { Member { "CUST_NAME", 2, "三商" }, Member { "CUST_NAME", 2, "高雄" }, Member { "CUST_NAME", 2, "台北" },
            Member { "CUST_NAME", 3, "台北南" }, Member { "CUST_ID", 1, "T" }, Member { "CUST_ID", 2, "KL" } }) {
        const std::string head
            = std::string("SELECT * FROM CUSTOMER WHERE ") + prefix(m.field, m.n) + " = '" + m.id + "'";
        // For CUST_NAME and 2 this is IX_CUST_NAME_PREFIX2. A database passed on the command line
        // needs these indexes too, since Firebird rejects a plan that names an index it cannot
        // find.
        const std::string index = std::string("IX_") + m.field + "_PREFIX" + std::to_string(m.n);
        // Each id is exactly n characters long, so the prefix comparison and STARTING WITH select
        // the same customers and the five variants differ only in how they reach them. A new
        // Member must keep that length, or the timings would compare different results.
        sets.push_back({ { std::string("member ") + m.field + "," + std::to_string(m.n) + " '" + m.id + "' optimizer",
                             head + " ORDER BY " + m.field },
            { "  prefix index + sort", head + " PLAN SORT (CUSTOMER INDEX (" + index + ")) ORDER BY " + m.field },
            { "  and STARTING WITH", head + " AND " + m.field + " STARTING WITH '" + m.id + "' ORDER BY " + m.field },
            { "  the range alone",
                head + " AND " + m.field + " STARTING WITH '" + m.id + "' PLAN (CUSTOMER ORDER "
                    + (std::string(m.field) == "CUST_ID" ? std::string("PK_CUSTOMER") : "IX_" + std::string(m.field))
                    + ") ORDER BY " + m.field },
            { "  floor STARTING WITH",
                std::string("SELECT * FROM CUSTOMER WHERE ") + m.field + " STARTING WITH '" + m.id + "' ORDER BY "
                    + m.field } });
    }
    for (const auto& set : sets) {
        std::vector<std::vector<double>> times(set.size());
        std::vector<std::string> plans(set.size());
        // Overwritten by each variant and printed for all of them, which holds because a set's
        // variants return equally many rows.
        std::size_t rows = 0;
        // An untimed pass first, so that the first variant does not pay alone for reading cold
        // pages in the timed rounds.
        for (std::size_t i = 0; i < set.size(); ++i) {
            rows = raw.fetchAll(set[i].text);
            plans[i] = raw.plan(set[i].text);
        }
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < set.size(); ++k) {
                // Shifts the starting variant each round: with five variants, round 1 runs 1, 2,
                // 3, 4, 0. Each still runs once per round, but none keeps the same place in the
                // order.
                const std::size_t i = (k + static_cast<std::size_t>(r)) % set.size();
                const auto start = std::chrono::steady_clock::now();
                raw.fetchAll(set[i].text);
                times[i].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
        for (std::size_t i = 0; i < set.size(); ++i) {
            std::string plan = plans[i];
            // Keeps a plan of several lines on its variant's single output row.
            std::replace(plan.begin(), plan.end(), '\n', ' ');
            std::printf("%-44s %8zu rows %10.1f ms  %s\n", set[i].label.c_str(), rows, median(times[i]), plan.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
