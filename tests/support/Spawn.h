#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace clientpick::testing {

// How a test starts a program: what it runs, how its environment differs from the test's, and where
// its standard streams go. A descriptor is one the caller keeps (it is duplicated onto the stream in
// the child); a file is opened in the child, truncated or made with mode 0600.
struct SpawnRequest {
    std::vector<std::string> argv {}; // argv[0] is looked up in PATH when it has no '/'
    // "NAME=value" sets a variable, "NAME" alone removes it; the rest is the test's environment.
    std::vector<std::string> environment {};
    int outputDescriptor = -1; // -1: outputFile, or else the test's own standard output
    int errorDescriptor = -1; // -1: errorFile, or else the test's own standard error
    std::string outputFile {};
    std::string errorFile {}; // the same path as outputFile: both streams go to that one file
    // The child gets SIGTERM when the thread that started it ends, so a test process that dies
    // without stopping it does not leave it running.
    bool endsWithStarter = false;
};

// Starts the program with /dev/null as its standard input and returns its process id. Every
// descriptor that the test support opens is close-on-exec, so a child holds only its three standard
// streams of them; nothing is allocated between the process's creation and the program's start
// (posix_spawn). Throws std::runtime_error when the program cannot be started.
pid_t spawnProgram(const SpawnRequest& request);

// The two ends of a pipe; -1 for an end that is not open.
struct Pipe {
    int read = -1;
    int write = -1;
};

// A pipe whose two ends are close-on-exec, for a child's stream: the child gets the end it is given
// as a standard stream and no other. Throws std::runtime_error when none can be made.
Pipe closeOnExecPipe();

// The exit code that a waitpid status tells: 128 + the signal's number when a signal ended the
// process, -1 when it has not ended.
int exitCodeOf(int status);

} // namespace clientpick::testing
