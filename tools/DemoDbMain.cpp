// clientpick-demo-db: creates a demo database of generated customers for the dialog and the server.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/Errors.h"
#include "tools/DemoDatabase.h"

namespace {

// Goes to stdout when asked for and to stderr after a usage error. The defaults quoted here repeat
// those of DemoDatabaseOptions and must be kept in step with them.
constexpr const char* kUsage
    = "Usage: clientpick-demo-db PATH [--customers N] [--seed S] [--no-prefix-indexes] [--read-only]\n"
      "       [--force]\n"
      "\n"
      "Creates a UTF8 Firebird database at PATH with the CUSTOMER table, N generated customers and the\n"
      "SUBSTR(text, start, length) function that the customer search dialog's statements call.\n"
      "\n"
      "  --customers N  number of customers to generate (default 5000)\n"
      "  --seed S       seed of the generator; the same seed gives the same customers (default 1)\n"
      "  --no-prefix-indexes  leave out the indexes on SUBSTRING(field FROM 1 FOR n) for CUST_ID,\n"
      "                 CUST_NAME and SALES_ID, n = 1..3, that the member statements use\n"
      "  --read-only    make the database read-only, so that users who may only read the file can\n"
      "                 open it in process, several at once\n"
      "  --force        replace PATH when it exists\n"
      "  --help         show this text\n";

// Accepts plain decimal digits that fill the whole text. "12x" fails because parsing stops before
// the x, "-5" because an unsigned type takes no sign, and a number beyond 64 bits because ec
// reports the overflow. A rejected text may still have changed out, as "12x" leaves 12 there.
bool parseCount(std::string_view text, std::uint64_t& out)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// Exit codes: 0 for success or help, 1 when the database cannot be created, 2 for a wrong command
// line.
int main(int argc, char** argv)
{
    clientpick::tools::DemoDatabaseOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--force") {
            options.force = true;
        } else if (arg == "--read-only") {
            options.readOnly = true;
        } else if (arg == "--no-prefix-indexes") {
            options.prefixIndexes = false;
        } else if ((arg == "--customers" || arg == "--seed") && i + 1 < argc) {
            // An option in last place has no value to read, fails the i + 1 < argc test and ends
            // up as an unexpected argument.
            std::uint64_t value = 0;
            // Stepping i here consumes the value, which is why the message finds the option at
            // argv[i - 1].
            if (!parseCount(argv[++i], value)) {
                std::fprintf(stderr, "clientpick-demo-db: %s takes a whole number, not '%s'\n", argv[i - 1], argv[i]);
                return 2;
            }
            (arg == "--customers" ? options.customers : options.seed) = value;
        } else if (!arg.starts_with("-") && options.path.empty()) {
            options.path = arg;
        } else {
            std::fprintf(stderr, "clientpick-demo-db: unexpected argument '%s'\n\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (options.path.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Progress goes to stderr, leaving stdout to the help text.
    options.progress = [](std::uint64_t done, std::uint64_t total) {
        std::fprintf(stderr, "clientpick-demo-db: %llu of %llu customers\n", static_cast<unsigned long long>(done),
            static_cast<unsigned long long>(total));
    };
    try {
        clientpick::tools::createDemoDatabase(options);
    } catch (const clientpick::Error& e) {
        std::fprintf(stderr, "clientpick-demo-db: %s\n", e.what());
        return 1;
    }
    return 0;
}
