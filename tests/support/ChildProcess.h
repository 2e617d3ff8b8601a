#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace clientpick::testing {

// What a program run by the shell wrote on standard output and how it ended.
struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// Runs a shell command line (/bin/sh -c, input /dev/null) and waits for it; its standard error goes
// to the test's log unless the line sends it elsewhere ("2>&1"). The exit code is 128 + the signal's number when a
// signal ended it. Throws std::runtime_error when the shell cannot be started.
ProgramRun runCommand(const std::string& commandLine);

// Quotes text as one word of a shell command line.
std::string shellWord(const std::string& text);

// A program run as a child process with its standard output and standard error read through pipes,
// for tests that drive a real host as its operator would. Every wait has a deadline, so a child that
// hangs fails its test instead of stopping the suite; a child still running when the object goes is
// killed.
class ChildProcess {
public:
    // Starts argv[0] (looked up in PATH) with the test's environment changed by `environment`:
    // "NAME=value" sets a variable, "NAME" alone removes it. The child gets /dev/null as input. A
    // program that cannot be run ends at once with 127, the reason in errors().
    explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the child could be started.
    bool started() const { return m_pid > 0 || m_exited; }
    pid_t pid() const { return m_pid; }

    // The next line of standard output without its line end; nullopt when the output ended or
    // `seconds` passed first.
    std::optional<std::string> readLine(double seconds);
    // Waits up to `seconds` for the child to end and returns its exit code, 128 + the signal's number
    // when a signal ended it, or -1 when it was still running (it is then killed).
    int wait(double seconds);
    // Whether the child has not ended yet (what it wrote is read meanwhile).
    bool running();
    // Sends a signal to the child.
    void signal(int number) const;

    // Everything the child wrote on standard output and standard error up to now.
    const std::string& output() const { return m_output; }
    const std::string& errors() const { return m_errors; }

private:
    // Reads what the pipes hold, waiting at most `seconds`; false once both are closed.
    bool pump(double seconds);

    pid_t m_pid = -1;
    bool m_exited = false;
    int m_exitCode = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_output;
    std::string m_errors;
    std::size_t m_lineStart = 0;
};

} // namespace clientpick::testing
