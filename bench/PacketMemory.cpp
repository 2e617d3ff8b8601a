// What one large answer costs the desk's memory: a TClientDataSet opens a statement through the class
// registration (the provider module in process, or clientpick-server over HTTP) and the process's
// peak resident memory during the open is printed beside the rows' own. Without arguments it opens
// SELECT * on the 100,000-customer bench database in process.
//   packet_memory [--inproc DATABASE | --remote URL] [--text SQL]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/BenchDatabase.h"
#include "data/CustomerFields.h"
#include "data/TClientDataSet.h"
#include "data/TDCOMConnection.h"

namespace {

const char* const kServerGuid = "{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}";

long statusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

void registerServer(const std::string& folder, const std::string& body)
{
    std::filesystem::create_directories(folder + "/clientpick");
    std::ofstream(folder + "/clientpick/classes.ini") << "[" << kServerGuid << "]\nProgID=ClientPick.CustomerServer\n"
                                                      << body;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (folder + "/none").c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    std::string registration;
    std::string text = "SELECT * FROM CUSTOMER";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--inproc")
            registration = std::string("InprocServer=") + CLIENTPICK_BINARY_DIR
                + "/lib/libClientPickProvider.so\nDatabase=" + argv[i + 1] + "\nMaxBytes=0\n";
        else if (option == "--remote")
            registration = std::string("RemoteServer=") + argv[i + 1] + "\nTimeout=600\n";
        else if (option == "--text")
            text = argv[i + 1];
    }
    if (registration.empty())
        registration = std::string("InprocServer=") + CLIENTPICK_BINARY_DIR + "/lib/libClientPickProvider.so\nDatabase="
            + clientpick::bench::benchDatabase("customers", 100'000) + "\nMaxBytes=0\n";
    const std::string folder = std::filesystem::temp_directory_path() / ("packet-memory-" + std::to_string(::getpid()));
    registerServer(folder, registration);

    clientpick::TDCOMConnection connection("DCOMConnection1");
    connection.SetServerGUID(kServerGuid);
    connection.SetConnected(true);
    clientpick::TClientDataSet rows("ClientDataSet1");
    clientpick::DeclareCustomerFields(rows);
    rows.SetRemoteServer(&connection);
    rows.SetProviderName("DataSetProvider1");
    rows.SetCommandText(text);
    const long before = statusKiB("VmRSS:");
    // The peak from here on: writing 5 to clear_refs sets VmHWM back to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    rows.Open();
    const long peak = statusKiB("VmHWM:");
    const long open = statusKiB("VmRSS:");
    std::printf("%s: %d rows; resident before %ld MiB, peak %ld MiB (+%ld), open %ld MiB (+%ld)\n", text.c_str(),
        rows.RecordCount(), before / 1024, peak / 1024, (peak - before) / 1024, open / 1024, (open - before) / 1024);
    rows.Close();
    std::filesystem::remove_all(folder);
    return 0;
}
