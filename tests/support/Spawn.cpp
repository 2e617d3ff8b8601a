/*
 * Starts programs with posix_spawnp. Arguments and environment are prepared in the parent, and the
 * child's streams are described as file actions, which the child carries out in the order they
 * were added. Pipes from closeOnExecPipe reach a child only by being duplicated onto a standard
 * stream. exitCodeOf turns a waitpid status into one number.
 */
#include "tests/support/Spawn.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clientpick::testing {

namespace {

std::vector<std::string> environmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        // Both "NAME=value" and "NAME" give the prefix "NAME=". The "=" keeps a change to PATH
        // from also removing a variable such as PATH_EXTRA.
        const std::string prefix = change.substr(0, change.find('=')) + "=";
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

// The pointers lead into the strings of texts, which must outlive them and stay unchanged until
// the spawn. The null pointer at the end marks the end of the list, as posix_spawn requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The file actions of one spawn, released on every path.
struct FileActions {
    FileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
    // A copy would make two destructors release the same actions.
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // A descriptor wins over a file; with neither, no action is added and the child inherits the
    // stream.
    void stream(int target, int descriptor, const std::string& file)
    {
        if (descriptor >= 0)
            ::posix_spawn_file_actions_adddup2(&actions, descriptor, target);
        else if (!file.empty())
            ::posix_spawn_file_actions_addopen(&actions, target, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }

    posix_spawn_file_actions_t actions;
};

} // namespace

pid_t spawnProgram(const SpawnRequest& request)
{
    if (request.argv.empty())
        throw std::runtime_error("no program to start");
    std::vector<std::string> args;
    // posix_spawn has no attribute for the parent-death signal; setpriv sets it and then
    // becomes the program (the process id stays the one returned).
    if (request.endsWithStarter)
        args = { "setpriv", "--pdeathsig", "TERM", "--" };
    args.insert(args.end(), request.argv.begin(), request.argv.end());
    std::vector<std::string> env = environmentWith(request.environment);
    std::vector<char*> argv = pointersTo(args);
    std::vector<char*> envp = pointersTo(env);

    FileActions files;
    ::posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    files.stream(STDOUT_FILENO, request.outputDescriptor, request.outputFile);
    // Opening the file twice would give each stream its own write position, and they would
    // overwrite each other. Duplicating shares one position, and works only after the action for
    // standard output.
    if (request.errorDescriptor < 0 && !request.errorFile.empty() && request.errorFile == request.outputFile)
        ::posix_spawn_file_actions_adddup2(&files.actions, STDOUT_FILENO, STDERR_FILENO);
    else
        files.stream(STDERR_FILENO, request.errorDescriptor, request.errorFile);

    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so the message uses that and not errno.
    const int failed = ::posix_spawnp(&pid, argv[0], &files.actions, nullptr, argv.data(), envp.data());
    if (failed != 0)
        throw std::runtime_error("cannot run " + request.argv[0] + ": " + std::strerror(failed));
    return pid;
}

Pipe closeOnExecPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    return { ends[0], ends[1] };
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A process ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace clientpick::testing
