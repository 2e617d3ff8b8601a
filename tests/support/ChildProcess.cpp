/*
 * Runs programs for tests in two ways: runCommand blocks until a shell line has ended, while
 * ChildProcess lets a child run on beside the test. No thread reads in the background, so a
 * ChildProcess gathers output only during readLine, wait or running; they share pump, which sets a
 * descriptor to -1 once its pipe has ended. m_exited records that the child was reaped, and from
 * then on the stored exit code answers.
 */
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Spawn.h"

namespace clientpick::testing {

ProgramRun runCommand(const std::string& commandLine)
{
    const Pipe out = closeOnExecPipe();
    pid_t pid = -1;
    try {
        pid = spawnProgram({ .argv = { "/bin/sh", "-c", commandLine }, .outputDescriptor = out.write });
    } catch (...) {
        ::close(out.read);
        ::close(out.write);
        throw;
    }
    ::close(out.write);
    ProgramRun run;
    char buffer[4096];
    // Reading to the end comes before waitpid: a child with more output than the pipe holds would
    // block in its write and never end if it were waited for first.
    for (;;) {
        const ssize_t n = ::read(out.read, buffer, sizeof buffer);
        if (n > 0)
            run.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out.read);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.exitCode = exitCodeOf(status);
    return run;
}

std::string shellWord(const std::string& text)
{
    // Single quotes keep everything literal but the quote itself, which closes the word, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'. Empty text gives '', still one word.
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds)
{
    return Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

int millisecondsUntil(Clock::time_point deadline)
{
    // A deadline that has passed gives 0, since poll takes a negative timeout as waiting without
    // end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    Pipe out, err;
    try {
        out = closeOnExecPipe();
        err = closeOnExecPipe();
        m_pid = spawnProgram(
            { .argv = argv, .environment = environment, .outputDescriptor = out.write, .errorDescriptor = err.write });
    } catch (const std::exception& e) {
        // As a shell tells it: a program that cannot be run ends with 127.
        m_errors = std::string(e.what()) + "\n";
        m_pid = -1;
        m_exited = true;
        m_exitCode = 127;
    }
    // The parent's copies of the write ends must go, or the reads would never see the end of the
    // output.
    for (const int fd : { out.write, err.write })
        if (fd >= 0)
            ::close(fd);
    if (m_pid > 0) {
        m_out = out.read;
        m_err = err.read;
    } else {
        for (const int fd : { out.read, err.read })
            if (fd >= 0)
                ::close(fd);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

bool ChildProcess::pump(double seconds)
{
    const auto deadline = deadlineAfter(seconds);
    bool readSomething = false;
    while (m_out >= 0 || m_err >= 0) {
        pollfd fds[2] = { { m_out, POLLIN, 0 }, { m_err, POLLIN, 0 } };
        // Only the first wait may last until the deadline; once something was read the timeout is
        // 0, so pump drains what is there and returns. poll skips an entry whose descriptor is -1.
        const int ready = ::poll(fds, 2, readSomething ? 0 : millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, because a pipe whose writer has gone may report POLLHUP
            // without POLLIN; read then returns 0 and the descriptor is closed.
            if (!fds[i].revents)
                continue;
            int& fd = i == 0 ? m_out : m_err;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? m_output : m_errors).append(buffer, static_cast<std::size_t>(n));
                readSomething = true;
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    return m_out >= 0 || m_err >= 0;
}

std::optional<std::string> ChildProcess::readLine(double seconds)
{
    const auto deadline = deadlineAfter(seconds);
    for (;;) {
        // Lines already read are returned even when the time is up or the pipe has closed. With
        // "a\nb" the first call returns "a" and moves m_lineStart to 2; "b" has no line end and
        // stays in output() only.
        if (const auto end = m_output.find('\n', m_lineStart); end != std::string::npos) {
            std::string line = m_output.substr(m_lineStart, end - m_lineStart);
            m_lineStart = end + 1;
            return line;
        }
        if (m_out < 0 || Clock::now() >= deadline)
            return std::nullopt;
        pump(millisecondsUntil(deadline) / 1000.0);
    }
}

int ChildProcess::wait(double seconds)
{
    if (m_exited || m_pid <= 0)
        return m_exitCode;
    const auto deadline = deadlineAfter(seconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exited = true;
            m_exitCode = exitCodeOf(status);
            // What it wrote last; a process that it left behind may hold the pipes open, so the
            // reading is bounded.
            for (int round = 0; round < 25 && pump(0.2); ++round) { }
            return m_exitCode;
        }
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_exited = true;
            m_exitCode = -1;
            return -1;
        }
        // Pumping between the checks keeps the pipes from filling up; a child blocked in a write
        // could not end.
        pump(0.05);
    }
}

bool ChildProcess::running()
{
    if (m_exited || m_pid <= 0)
        return false;
    int status = 0;
    // This call reaps the child, so the exit code is stored here for a later wait, which cannot
    // ask for it again.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        m_exitCode = exitCodeOf(status);
        return false;
    }
    pump(0);
    return true;
}

void ChildProcess::signal(int number) const
{
    // Once the child is reaped, the system may give its number to another process, which must not
    // get the signal.
    if (m_pid > 0 && !m_exited)
        ::kill(m_pid, number);
}

} // namespace clientpick::testing
