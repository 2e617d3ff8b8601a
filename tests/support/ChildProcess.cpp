/*
 * Runs programs for tests, either as a shell line whose output is collected to its end or as a
 * forked child that the test can read, wait for and signal. The child's two output pipes are
 * drained together by pump, which readLine, wait and running call, so a child that fills one pipe
 * does not block while the test looks at the other. Once the child has been reaped, m_exited is
 * set and its process id is left alone, because the system may give that number to another
 * process.
 */
#include "tests/support/ChildProcess.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clientpick::testing {

ProgramRun runCommand(const std::string& commandLine)
{
    ProgramRun run;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + commandLine);
    std::array<char, 4096> buffer {};
    // fread returns 0 at the end of the output. Reading up to there before pclose keeps the
    // command from blocking on a full pipe.
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // An exit with 3 gives 3; an end by SIGKILL, number 9, gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string shellWord(const std::string& text)
{
    std::string word = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives 0, since poll takes a negative timeout as waiting forever.
    return left < 0 ? 0 : static_cast<int>(left);
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : environment) {
        const std::string name = change.substr(0, change.find('='));
        // Comparing up to and including the equals sign keeps a change of PATH from removing
        // PATH_EXTRA. Old entries go first, so a set variable appears once and the last change of
        // a name wins.
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvpe finds the end of both arrays by a null pointer. The pointers lead into argv and env,
    // so those must not change until the child has started.
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps these ends out of other programs that the test starts; an inherited
    // write end would hold back the end of file. The copies made by dup2 do not carry the flag. If
    // a pipe cannot be made, m_pid stays -1 and started() is false.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execvpe(args[0], args.data(), envp.data());
        // Reached when the exec failed. The message goes through the error pipe to errors(), and
        // the child ends with 127, as a shell does for an unknown command; started() is true all
        // the same.
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now; otherwise its reads would never see the end of
    // file.
    m_out = out[0];
    m_err = err[0];
    if (m_pid < 0) {
        ::close(m_out);
        ::close(m_err);
        m_out = m_err = -1;
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        // Waiting after the kill reaps the child, so no zombie stays behind.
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
        // poll skips a negative descriptor and leaves its revents at 0, so a closed pipe needs no
        // special case.
        pollfd fds[2] = { { m_out, POLLIN, 0 }, { m_err, POLLIN, 0 } };
        // The first round may wait until the deadline. Once something was read the timeout is 0,
        // so the loop takes what is already there and returns early.
        const int ready = ::poll(fds, 2, readSomething ? 0 : millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents too, so the read below gets to see the end of file.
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
        // With "ab\ncd" buffered this returns "ab" and moves m_lineStart to 3. The rest waits for
        // its line end; if none comes, it shows up in output() alone.
        if (const auto end = m_output.find('\n', m_lineStart); end != std::string::npos) {
            std::string line = m_output.substr(m_lineStart, end - m_lineStart);
            m_lineStart = end + 1;
            return line;
        }
        // The buffer is searched before this check, so a line that arrived in the last pump is
        // still returned.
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
        // The wait does not block, because a child stuck on a full pipe could not end until the
        // pump below empties it.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exited = true;
            // With a silent process holding the pipes, 25 rounds of 0.2 seconds add about five
            // seconds.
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
        pump(0.05);
    }
}

bool ChildProcess::running()
{
    if (m_exited || m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // The call above has reaped the child, so its exit code is kept for a later wait().
        m_exited = true;
        m_exitCode = exitCodeOf(status);
        return false;
    }
    pump(0);
    return true;
}

void ChildProcess::signal(int number) const
{
    // The check for a positive id matters: kill with -1 would signal every process that the user
    // may signal.
    if (m_pid > 0 && !m_exited)
        ::kill(m_pid, number);
}

} // namespace clientpick::testing
