/*
 * Turns a command line into a ServerOptions and, in a second step, into the ServerSettings that
 * the provider servers use. parseServerOptions checks listening, worker and budget values as it
 * reads them, but keeps the ceilings of a result or statement as plain text. That text is judged
 * when providerSettings passes it to settingsFromKeys, so a bad row limit surfaces there and not
 * while parsing. Both steps report a bad value as ESettingsError, worded with the option's name
 * where one is known. The helpers bring addresses into one written form, because later comparisons
 * work on text.
 */
#include "server/ServerOptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "server/ServerErrors.h"

namespace clientpick::server {

namespace {

// Both bounds are inclusive. The ranges that callers pass also fit the type they cast the result
// to, which is what keeps those casts from cutting off bits; widening a range means checking the
// cast beside it.
unsigned long long wholeNumber(
    const std::string& option, const std::string& text, unsigned long long min, unsigned long long max)
{
    // Signs, blanks, trailing letters and numbers beyond 64 bits are refused here, before the
    // range is looked at. A port of 70000 gets past this line and fails the next test, with "must
    // be between 0 and 65535".
    const unsigned long long value = parseCeiling(option, text);
    if (value < min || value > max)
        throw ESettingsError(option + " must be between " + std::to_string(min) + " and " + std::to_string(max));
    return value;
}

void parseListen(const std::string& text, ServerOptions& options)
{
    // The last colon separates the port, since an IPv6 address has colons of its own: [::1]:8470
    // splits into [::1] and 8470.
    const std::size_t colon = text.rfind(':');
    // Refuses a text without a colon, one with nothing before it (:8470) and one with nothing
    // after it (localhost:). From here on host has at least one character, which front() and
    // back() below rely on.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw ESettingsError("--listen takes ADDRESS:PORT, such as 127.0.0.1:8470, not '" + text + "'");
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        // Also catches a bracketed address given without a port: the last colon of [::1] lies
        // inside the brackets, so host is "[:" and does not end in a bracket.
        if (host.back() != ']')
            throw ESettingsError("--listen: an IPv6 address goes in brackets, such as [::1]:8470");
        // The brackets belong to the ADDRESS:PORT notation only. inet_pton does not accept them,
        // so isLoopbackAddress needs the bare address.
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // Without brackets the split would be a guess: ::1:8470 could be port 8470 on ::1, or an
        // IPv6 address as a whole.
        throw ESettingsError("--listen: an IPv6 address goes in brackets, such as [::1]:8470");
    }
    options.host = host;
    // Port 0 is within the range on purpose, as the request for a free port.
    options.port = static_cast<int>(wholeNumber("--listen port", text.substr(colon + 1), 0, 65535));
}

// An address as the server writes a peer's: numeric, IPv6 without brackets; an IPv4 address
// reached over IPv6 (::ffff:a.b.c.d) is the IPv4 one.
std::string peerAddress(const std::string& text)
{
    // Brackets are optional here, because no port follows that they would have to be kept apart
    // from. The size test leaves a bare "[]" as it is, and the parsing below then refuses it.
    std::string host
        = text.size() > 2 && text.front() == '[' && text.back() == ']' ? text.substr(1, text.size() - 2) : text;
    // Large enough for the longest IPv6 text with its closing zero, and so for IPv4 too. Each
    // return copies it into a std::string before the array goes out of scope.
    char written[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    // Parsing and writing back gives one spelling per address, so that exempt peers can be
    // compared as strings. A host name fails both this parse and the IPv6 one; nothing is looked
    // up.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, written, sizeof written);
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
            return ::inet_ntop(AF_INET, &v4, written, sizeof written);
        }
        // Writing it back shortens and lowers the spelling: 0:0:0:0:0:0:0:1 becomes ::1.
        return ::inet_ntop(AF_INET6, &v6, written, sizeof written);
    }
    throw ESettingsError("--exempt-peer takes a numeric IPv4 or IPv6 address, not '" + text + "'");
}

} // namespace

// Judges the text alone and resolves no names. Whatever it does not recognise counts as reachable
// from outside, so a doubtful host makes parseServerOptions ask for a token file and does not let
// it pass without one.
bool isLoopbackAddress(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4 {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

unsigned ServerOptions::smallWorkerCount() const
{
    // A negative value means that the option was not given, which keeps an explicit 0 (no such
    // workers) apart from the default. With 8 threads the default is 2; with 3 the division gives
    // 0 and max raises it to 1.
    return smallWorkers >= 0 ? static_cast<unsigned>(smallWorkers) : std::max(1u, threads / 4);
}

ServerSettings ServerOptions::providerSettings() const
{
    // These three go in even when empty: settingsFromKeys itself refuses an empty Database, and
    // reads no file for an empty PasswordFile.
    SettingList keys { { "Database", database }, { "User", user }, { "PasswordFile", passwordFile } };
    // An empty text means that the option was not given. Its key is then left out, so that the
    // default in ServerSettings stands; passed on empty, it would be refused as not a whole
    // number. The other optional keys below follow the same rule.
    if (!maxRows.empty())
        keys.emplace_back("MaxRows", maxRows);
    if (!maxBytes.empty())
        keys.emplace_back("MaxBytes", maxBytes);
    if (!statementTimeout.empty())
        keys.emplace_back("StatementTimeout", statementTimeout);
    if (!pageBuffers.empty())
        keys.emplace_back("PageBuffers", pageBuffers);
    if (!resultReuse.empty())
        keys.emplace_back("ResultReuse", resultReuse);
    if (!noneCharset.empty())
        keys.emplace_back("NoneCharset", noneCharset);
    // A switch has to arrive as the text 1, since settingsFromKeys accepts only 0 or 1 for it.
    // When off, the key is left out and the default, also off, applies.
    if (allowSystemTables)
        keys.emplace_back("SystemTables", "1");
    try {
        return settingsFromKeys(keys);
    } catch (const ESettingsError& e) {
        // The registration's key names mean nothing on a command line.
        std::string message = e.what();
        // Takes precedence over whatever was caught: with no database and a bad row limit, the
        // user hears about the database first.
        if (database.empty())
            message = "--database is required";
        for (auto [key, option] : { std::pair { "MaxRows", "--max-rows" }, std::pair { "MaxBytes", "--max-bytes" },
                 std::pair { "StatementTimeout", "--statement-timeout" }, std::pair { "ResultReuse", "--result-reuse" },
                 std::pair { "NoneCharset", "--none-charset" } }) {
            // rfind with position 0 tests for a prefix only, so a key name later in the message,
            // perhaps inside a quoted value, is not touched. "MaxRows must be a whole number"
            // becomes "--max-rows must be a whole number". Messages that start with none of these
            // keys, such as "Cannot read" for the password file, go through unchanged.
            if (message.rfind(key, 0) == 0)
                message = option + message.substr(std::string(key).size());
        }
        throw ESettingsError(message);
    }
}

ServerOptions parseServerOptions(const std::vector<std::string>& arguments)
{
    // Starts from the defaults in the structure. An error leaves by exception, so a caller never
    // receives a half-filled object.
    ServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        // Kept apart from value, so that "--user=" means an empty value and does not take the next
        // argument instead.
        bool hasValue = false;
        // Splits at the first equals sign only, so a value may contain more of them:
        // --database=/data/a=b.fdb gives /data/a=b.fdb. An argument that does not begin with two
        // dashes is left whole.
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Reading goes on after this, so a faulty option elsewhere on the line still throws, even
        // with --help present.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        // This and the switches below only record the wish. They are handled ahead of take, so
        // they never use up the argument that follows them.
        if (name == "--check") {
            options.check = true;
            continue;
        }
        if (name == "--report-indexes") {
            options.reportIndexes = true;
            continue;
        }
        if (name == "--allow-system-tables") {
            options.allowSystemTables = true;
            continue;
        }
        if (name == "--report-change-events") {
            options.reportChangeEvents = true;
            continue;
        }
        // Returns the text after the equals sign or else moves on to the next argument. It
        // captures i by reference: for "--threads 4" it steps onto the 4, and the loop's own
        // increment then steps past it. Call it at most once per option, or it would swallow the
        // option that follows. The next argument is taken as it stands, even if it begins with
        // dashes.
        auto take = [&]() -> std::string {
            if (hasValue)
                return value;
            if (i + 1 >= arguments.size())
                throw ESettingsError(name + " needs a value");
            return arguments[++i];
        };
        // A repeated option overwrites its earlier value; only --exempt-peer collects. Texts such
        // as --max-rows are stored unchecked for providerSettings. --result-cache-bytes has no
        // range, and its 0 differs from leaving it out, which keeps the optional empty. The final
        // branch has not called take, so i still points at the unknown argument and the message
        // quotes it in full. A new option needs its branch here and its lines in serverUsage.
        if (name == "--listen")
            parseListen(take(), options);
        else if (name == "--database")
            options.database = take();
        else if (name == "--user")
            options.user = take();
        else if (name == "--password-file")
            options.passwordFile = take();
        else if (name == "--token-file")
            options.tokenFile = take();
        else if (name == "--log-statements")
            options.statementLog = take();
        else if (name == "--max-rows")
            options.maxRows = take();
        else if (name == "--max-bytes")
            options.maxBytes = take();
        else if (name == "--statement-timeout")
            options.statementTimeout = take();
        else if (name == "--page-buffers")
            options.pageBuffers = take();
        else if (name == "--result-reuse")
            options.resultReuse = take();
        else if (name == "--none-charset")
            options.noneCharset = take();
        else if (name == "--index-fields")
            options.indexWish.fields = parseIndexFields(take());
        else if (name == "--index-lengths")
            options.indexWish.lengths = parseIndexLengths(take());
        else if (name == "--threads")
            options.threads = static_cast<unsigned>(wholeNumber("--threads", take(), 1, 256));
        else if (name == "--small-workers")
            options.smallWorkers = static_cast<int>(wholeNumber("--small-workers", take(), 0, 64));
        else if (name == "--max-body")
            options.maxBody = static_cast<std::size_t>(wholeNumber("--max-body", take(), 1024, 1ull << 30));
        else if (name == "--result-cache-bytes")
            options.resultCacheBytes = parseCeiling("--result-cache-bytes", take());
        else if (name == "--result-cache-age")
            options.resultCacheAge = static_cast<unsigned>(wholeNumber("--result-cache-age", take(), 1, 86400));
        else if (name == "--max-connections")
            options.maxConnections = static_cast<unsigned>(wholeNumber("--max-connections", take(), 8, 65536));
        else if (name == "--connections-per-peer")
            options.connectionsPerPeer = static_cast<unsigned>(wholeNumber("--connections-per-peer", take(), 1, 65536));
        else if (name == "--exempt-peer")
            options.exemptPeers.push_back(peerAddress(take()));
        else if (name == "--output-budget")
            options.outputBudget = wholeNumber("--output-budget", take(), 1024 * 1024, 1ull << 48);
        else if (name == "--min-send-rate")
            options.minSendRate = wholeNumber("--min-send-rate", take(), 0, 1ull << 40);
        else if (name == "--compress-min-bytes")
            options.compressMinBytes = wholeNumber("--compress-min-bytes", take(), 0, 1ull << 40);
        else if (name == "--wait-for-database")
            options.waitForDatabase = static_cast<unsigned>(wholeNumber("--wait-for-database", take(), 0, 1u << 30));
        else
            throw ESettingsError("Unknown option '" + arguments[i] + "'; see --help");
    }
    // Has to wait until all arguments are read, because --token-file may come after --listen. Help
    // is exempt, so that the usage text can be shown for such a command line too; --check and the
    // reports are not.
    if (!options.help && !isLoopbackAddress(options.host) && options.tokenFile.empty())
        throw ESettingsError(
            "Refusing to listen on " + options.host + ", which other machines can reach, without --token-file");
    return options;
}

std::string serverUsage()
{
    // The defaults in this text are typed by hand and not taken from the structures, so a changed
    // default has to be changed here as well. They are written out in full: 1024 * 1024 for
    // maxBody appears as 1048576, and 640 MiB for maxBytes as 671088640.
    return "Usage: clientpick-server --database DATABASE [options]\n"
           "\n"
           "Serves the customer providers DataSetProvider1 and DataSetProvider2 over HTTP:\n"
           "  POST /v1/providers/{name}/records  runs one SELECT (body: MessagePack or JSON) and answers\n"
           "                                     the data packet, or JSON with Accept: application/json\n"
           "  GET  /healthz                      answers ok, or 503 and why the database cannot be used\n"
           "Every statement runs alone in a read-only transaction; only plain SELECT texts are run.\n"
           "\n"
           "Options:\n"
           "  --database DATABASE      database file (embedded engine) or host:path, host/port:path on a\n"
           "                           Firebird server (required)\n"
           "  --user NAME              Firebird user (default SYSDBA, which embedded use needs)\n"
           "  --password-file FILE     file whose first line is the user's password (server use)\n"
           "  --listen ADDRESS:PORT    where to listen (default 127.0.0.1:8470; [::1]:PORT for IPv6; port 0\n"
           "                           picks a free one). The first line of output is the address, as\n"
           "                           http://ADDRESS:PORT. An address beyond loopback needs --token-file\n"
           "  --token-file FILE        require Authorization: Bearer TOKEN, TOKEN being any line of the file\n"
           "                           (blank lines and lines starting with # aside); SIGHUP reads it again\n"
           "  --log-statements FILE    append one line per request: time, provider, status, rows,\n"
           "                           milliseconds and the command text (CR and LF written as \\r and \\n)\n"
           "  --max-rows N             most rows of one result (default 1000000; 0 for no limit)\n"
           "  --max-bytes N            most bytes of one packet (default 671088640; 0 for no limit)\n"
           "  --statement-timeout S    most seconds that one statement may run (default 60; 0 for no limit)\n"
           "  --page-buffers N         page cache of an embedded database in pages, for a database whose\n"
           "                           header sets none (default: the database's own setting)\n"
           "  --result-reuse MS        how long a worker gives its recent results again for the same text\n"
           "                           (0 to 1000, default 1000; 0 off)\n"
           "  --none-charset NAME      character set of CHARACTER SET NONE text (BIG5, CP950, ...); default:\n"
           "                           taken as UTF-8. Bytes that do not decode go out as U+FFFD\n"
           "  --allow-system-tables    run texts that read the monitoring (MON$) and security (SEC$)\n"
           "                           tables, which show every operator's statements and addresses and\n"
           "                           the users, for an administrator's diagnostics (default: refused)\n"
           "  --threads N              worker threads, each with its own attachment (default 8)\n"
           "  --small-workers N        further workers that take only the requests expected to be small\n"
           "                           (a lookup, a sample, a text that cost little the last time), so\n"
           "                           that these never wait for a large one (default: threads / 4, at\n"
           "                           least 1); 0: every request waits in one queue in arrival order\n"
           "  --max-body N             largest request body in bytes (default 1048576)\n"
           "  --max-connections N      most client connections open at once (default 512); one that holds\n"
           "                           no request in work makes room for a new one, else it is refused\n"
           "  --connections-per-peer N most connections open at once from one address (default 256)\n"
           "  --exempt-peer ADDRESS    an address without that limit, such as a balancer's (repeatable)\n"
           "  --output-budget N        most bytes of answers waiting to go out to clients (default:\n"
           "                           threads x max-bytes); beyond it a large answer waits up to 15 s\n"
           "                           for room, then is refused with 503\n"
           "  --min-send-rate N        bytes per second, over 10 s, below which an answer to a client that\n"
           "                           reads too slowly is given up (default 65536; 0 off)\n"
           "  --compress-min-bytes N   answers of at least N bytes go compressed (zstd, else gzip) to a client\n"
           "                           whose Accept-Encoding takes it (default 65536; 0 never)\n"
           "  --wait-for-database S    most seconds to wait at start for a database server that cannot be\n"
           "                           reached yet, trying again every half second while /healthz\n"
           "                           answers 503 (default 0: no limit); then exit 1\n"
           "  --check                  check the configuration instead of serving: the database can be\n"
           "                           attached, SUBSTR(text, start, length) is there, CUSTOMER has the\n"
           "                           customer record's 44 columns in order; warns when a sort can fill\n"
           "                           the database's disk (TempDirectories); prints every fault and\n"
           "                           exits 0 when there is none, 1 otherwise\n"
           "  --report-indexes         report instead of serving which prefix indexes the dialog's statements\n"
           "                           lack for the grouping fields and lengths below, with the statement\n"
           "                           that creates each (printed, never run); exits 0 when none is\n"
           "                           missing, 3 when some are, 1 when the database cannot be read\n"
           "  --report-change-events   report instead of serving whether the shared result cache can be used\n"
           "                           on the database and why not, with the statements that install the\n"
           "                           triggers it needs (printed, never run); exits 0 when it can be used\n"
           "                           and they are installed, 3 when they are not, 4 when CUSTOMER rules it\n"
           "                           out (a view, computed columns)\n"
           "  --result-cache-bytes N   budget of the results of the dialog's statements shared by every\n"
           "                           worker, used only while that event is installed and heard (default:\n"
           "                           4 times the customer table's packet, at least 256 MiB,\n"
           "                           at most an eighth of the memory; --check says; 0 turns it off)\n"
           "  --result-cache-age S     seconds after its statement started that a shared result is used at\n"
           "                           most, a last wall behind the events (default 300, 1 to 86400)\n"
           "  --index-fields LIST      grouping fields for --report-indexes (default CUST_ID,CUST_NAME,SALES_ID)\n"
           "  --index-lengths LIST     prefix lengths for --report-indexes, such as 1,2,3 or 1-3 (default 1-3)\n"
           "  --help                   show this text\n"
           "\n"
           "SIGTERM and SIGINT stop the server: it accepts no new connection and exits 0 once every request\n"
           "it has received is answered. SIGHUP opens the statement log again (after logrotate moved it) and\n"
           "reads the token file again.\n";
}

} // namespace clientpick::server
