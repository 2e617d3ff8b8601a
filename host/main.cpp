// clientpick-host: a sample host business application for the ClientPick library.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

#include "host/ClientPickLibrary.h"
#include "host/ConfirmFirst.h"
#include "host/HostWindow.h"
#include "host/Unattended.h"

namespace {

constexpr const char* kUsage
    = "Usage: clientpick-host [--pick [--confirm-first] | --open] [--library PATH]\n"
      "\n"
      "A sample host application: a customer field filled through the ClientPick dialog.\n"
      "\n"
      "  --pick          open the customer search dialog at once, print the confirmed\n"
      "                  customer identifier on standard output and exit:\n"
      "                  0 after a confirmation, 1 after a cancel, 2 on a failure\n"
      "  --confirm-first with --pick: press \"確定\" as soon as the dialog is shown, so that an\n"
      "                  installation can be checked without an operator (the identifier\n"
      "                  printed is the first customer of the dialog's opening rows)\n"
      "                  Where nobody can see the dialog (QT_QPA_PLATFORM=offscreen, or no\n"
      "                  display), --pick prints every message on standard error and ends\n"
      "                  with 2 instead of waiting for an answer\n"
      "  --open          show the host window and open the customer search dialog at once\n"
      "  --library PATH  the ClientPick library to load (default: $CLIENTPICK_LIBRARY, then\n"
      "                  ../lib/libClientPick.so beside this program, then the installed\n"
      "                  ../lib/<multiarch>/clientpick/libClientPick.so, then the system path)\n"
      "  --help          show this text\n"
      "\n"
      "The dialog finds its application server through the class registration\n"
      "clientpick/classes.ini under $XDG_CONFIG_HOME or $XDG_CONFIG_DIRS.\n";

// SIGTERM and SIGINT end the host whatever runs: they are blocked in every thread (the threads that
// Qt and the database engine start later inherit the mask, so no handler that a library installs
// for them ever runs) and taken by one thread of their own, which ends the process by the signal.
void EndOnTerminationSignals()
{
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    std::thread([endings] {
        int number = 0;
        while (sigwait(&endings, &number) != 0) { }
        std::signal(number, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &endings, nullptr);
        std::raise(number);
        std::_Exit(128 + number);
    }).detach();
}

bool HasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

} // namespace

int main(int argc, char** argv)
{
    EndOnTerminationSignals();

    bool pick = false;
    bool open = false;
    bool confirmFirst = false;
    std::string libraryPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pick") == 0) {
            pick = true;
        } else if (std::strcmp(argv[i], "--confirm-first") == 0) {
            confirmFirst = true;
        } else if (std::strcmp(argv[i], "--open") == 0) {
            open = true;
        } else if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            libraryPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "clientpick-host: unknown argument '%s'\n\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (confirmFirst && !pick) {
        std::fprintf(stderr, "clientpick-host: --confirm-first goes with --pick\n\n%s", kUsage);
        return 2;
    }
    if (libraryPath.empty())
        libraryPath = clientpick::host::ClientPickLibrary::defaultPath();

    // Without a display Qt would abort at once; a --pick run then goes on where nobody sees it.
    if (pick && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !HasDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    clientpick::host::ClientPickLibrary library;
    if (!library.load(libraryPath)) {
        std::fprintf(stderr, "clientpick-host: %s\n", library.error().c_str());
        return 2;
    }

    if (pick) {
        std::unique_ptr<clientpick::host::ConfirmFirst> confirmer;
        if (confirmFirst)
            confirmer = std::make_unique<clientpick::host::ConfirmFirst>();
        std::unique_ptr<clientpick::host::Unattended> unattended;
        if (!clientpick::host::Unattended::CanReachAPerson())
            unattended = std::make_unique<clientpick::host::Unattended>(confirmFirst);
        const std::int32_t confirmed = library.showSearch();
        if (unattended && unattended->Failed()) {
            const QString why = QString::fromUtf8(library.lastErrorText());
            if (!why.isEmpty() && !unattended->Printed(why))
                std::fprintf(stderr, "clientpick-host: %s\n", library.lastErrorText());
            return 2;
        }
        if (confirmed != 0) {
            std::printf("%s\n", library.getId());
            return 0;
        }
        if (*library.lastErrorText()) {
            std::fprintf(stderr, "clientpick-host: %s\n", library.lastErrorText());
            return 2;
        }
        return 1;
    }

    clientpick::host::HostWindow window(library);
    window.show();
    if (open)
        QTimer::singleShot(0, &window, [&window] { window.pickCustomer(); });
    return app.exec();
}
