// tlvvservice run as an ordinary foreground process: start the server, serve
// until SIGINT or SIGTERM, stop it.
//
// Both signals are blocked before any thread exists, so every thread inherits
// the mask and the main thread alone takes them with sigwait.
//
// The server's context lives on this thread's stack for the whole run; when
// the stop cannot confirm that every server thread ended, the process leaves
// with _exit so the context is never destroyed under a thread still using it.
//
// Exit codes: 0 after a clean stop; 1 when start-up failed (its message on
// standard error); 2 for a bad command line; 3 when the stop gave up waiting
// for threads. The start-up message goes to standard output as one line.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "service/context/ServerContext.h"
#include "service/host/HostSeams.h"
#include "service/host/ServerControl.h"

namespace {

constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopIncomplete = 3;

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n  Runs the server until SIGINT or SIGTERM.\n", argv[0]);
        return kExitUsage;
    }

    sigset_t setQuit;
    ::sigemptyset(&setQuit);
    ::sigaddset(&setQuit, SIGINT);
    ::sigaddset(&setQuit, SIGTERM);
    if (::pthread_sigmask(SIG_BLOCK, &setQuit, nullptr) != 0) {
        std::fprintf(stderr, "Cannot block the stop signals.\n");
        return kExitStartFailed;
    }

    tlvv::CServerContext context;
    context.Seams() = tlvv::DefaultHostSeams();
    std::string strMessage;
    if (!tlvv::StartServer(context, 1, 1, 1, strMessage)) {
        std::fprintf(stderr, "%s\n", strMessage.c_str());
        std::fflush(stderr);
        // Listener threads that failed may still be finishing; leave without
        // tearing down state under them.
        std::fflush(stdout);
        ::_exit(kExitStartFailed);
    }
    std::printf("%s\n", strMessage.c_str());
    std::fflush(stdout);

    int nSignal = 0;
    while (::sigwait(&setQuit, &nSignal) != 0) {
    }

    if (!tlvv::StopServer(context)) {
        // Some thread is still running: process teardown must not destroy
        // what it uses.
        std::fflush(stdout);
        ::_exit(kExitStopIncomplete);
    }
    return 0;
}
