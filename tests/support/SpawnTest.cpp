// What a program that the tests start inherits of the test process: its three standard streams and
// nothing that the test support opened, so a pipe of one child never keeps another child's reader
// waiting, and a server started by one test holds no descriptor of another.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempFolder.h"

using namespace clientpick::testing;

namespace {

// A shell's own descriptors, listed by the shell itself. The one it reads the folder with is gone
// once the glob is expanded, and so left out.
constexpr const char* kListDescriptors
    = "for f in /proc/$$/fd/*; do [ -e \"$f\" ] && printf '%s ' \"${f##*/}\"; done; echo";

std::set<int> numbersIn(const std::string& words)
{
    std::set<int> numbers;
    std::istringstream in(words);
    for (int n; in >> n;)
        numbers.insert(n);
    return numbers;
}

// The descriptors of this process that a child inherits: the standard streams and whatever is open
// without close-on-exec.
std::set<int> inheritable()
{
    std::set<int> descriptors { 0, 1, 2 };
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC))
            descriptors.insert(fd);
    }
    return descriptors;
}

std::string listed(const std::set<int>& descriptors)
{
    std::string text;
    for (const int fd : descriptors)
        text += std::to_string(fd) + " ";
    return text;
}

} // namespace

TEST(StartedProgram, inheritsOnlyTheStandardStreamsAndWhatTheTestLeftInheritable)
{
    const TempFolder folder("clientpick-spawn-test");
    const std::set<int> before = inheritable();
    // Shows that the listing sees what a child inherits: a descriptor the test leaves open on purpose.
    const int meant = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(meant, 0);
    std::set<int> expected = before;
    expected.insert(meant);
    // Another child still running, so that the support holds the pipes of one while it starts the next.
    ChildProcess other({ "sleep", "60" });
    ASSERT_TRUE(other.running());

    const struct {
        const char* start;
        std::function<std::string()> descriptors;
    } cases[] = {
        { "ChildProcess",
            [] {
                ChildProcess child({ "/bin/sh", "-c", kListDescriptors });
                const std::string line = child.readLine(60).value_or("");
                EXPECT_EQ(child.wait(60), 0) << child.errors();
                return line;
            } },
        { "runCommand",
            [] {
                const ProgramRun run = runCommand(kListDescriptors);
                EXPECT_EQ(run.exitCode, 0);
                return run.output;
            } },
        { "startServer",
            [&] {
                // A "server" whose first line tells an address and then its descriptors.
                const StartedServer server
                    = startServer({ "-c", std::string("printf 'http://127.0.0.1:1 '; ") + kListDescriptors },
                        { .binary = "/bin/sh", .errorFile = folder.path() / "errors" });
                stopServer(server.pid);
                EXPECT_EQ(server.address.rfind("http://127.0.0.1:1 ", 0), 0u) << server.address;
                return server.address.substr(server.address.find(' ') + 1);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(listed(numbersIn(c.descriptors())), listed(expected));
    }
    ::close(meant);
}
