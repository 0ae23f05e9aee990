/*
 * Brings the server up through a fixed chain of start-up steps, and takes it down again by raising
 * the context's stop flag. StartServer wraps StartServerSteps so that no exception leaves it. Each
 * step either passes control to the next or sets strMessageOut and logs through FailStep; the
 * chain ends with one listening thread per address and port kind. StartListeners starts these
 * threads one after another and waits on two named events for each thread's report, and the
 * resulting counts decide the closing summary. StartListeners also calls StopServer when a thread
 * cannot be made, so threads already listening are stopped before start-up returns false.
 */
#include "service/host/ServerControl.h"

#include <signal.h>

#include <cerrno>
#include <new>
#include <vector>

#include "common/TLVException.h"
#include "service/context/ServerContext.h"
#include "platform/HostAddresses.h"
#include "platform/NamedEvent.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "service/host/CommandRegistration.h"
#include "service/host/HostThreads.h"
#include "service/host/ListenAddresses.h"
#include "service/host/ServiceLog.h"
#include "service/host/SslReadiness.h"
#include "service/host/TempDirectory.h"
#include "service/log/ServerLog.h"

namespace tlvv {

namespace {

// This limit applies to each listener: with 2 addresses and 3 port kinds, a start in which no
// thread reports can take up to 6 × 10 s = 60 s.
constexpr uint32_t kListenerReportTimeoutMilliseconds = 10000;
// Together with the pause, StopServer waits at most 1000 × 50 ms = 50 s, plus the time spent
// counting threads.
constexpr int kStopWaitRounds = 1000;
constexpr uint32_t kStopWaitPauseMilliseconds = 50;
// Converts the cache size setting, which is given in MiB, into bytes.
constexpr uint64_t kBytesPerMebibyte = 1048576;

// Prepares the process for sockets. A write to a connection the peer has
// closed must fail with an error, not end the whole server with SIGPIPE.
bool StartNetworking() {
    // Value-initialised, so sa_flags is 0 and no other field passes garbage to sigaction.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    // Only SIGPIPE is changed. A failed sigaction is reported as a failed network start-up.
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
}

// Fails a start-up step: the message goes to the caller and to the log.
bool FailStep(CServerContext& context, const std::string& strAction, const std::string& strMessage,
              std::string& strMessageOut) {
    // strMessage may be strMessageOut itself, as in the System Checking and cache steps; the
    // self-assignment then leaves the text unchanged.
    strMessageOut = strMessage;
    LogServiceFailure(context, strAction, strMessage);
    // Always false, so a step can end with return FailStep(...).
    return false;
}

// The temporary directory and the VSS probe.
bool RunSystemCheck(CServerContext& context, const GeneralSettings& general, std::string& strMessageOut) {
    std::string strTempDirectory;
    // On failure PrepareTempDirectory has already set the message, so it is passed back unchanged.
    if (!PrepareTempDirectory(general.strTempPath, platform::ProgramDirectory(), strTempDirectory,
                              strMessageOut)) {
        return false;
    }
    // Stored before the probe, so the directory is kept even when the VSS check then fails. The
    // listener and disk-cache steps read it from the context.
    context.SetTempDirectory(strTempDirectory);
    // Only Newer sets the flag and only Missing fails the check; any other result passes without a
    // change.
    const EVssComponent eComponent = context.Seams().fnProbeVss();
    if (eComponent == EVssComponent::Newer) {
        context.SetNewerVssInterfaceAvailable(true);  // only ever set: a later probe cannot take it back
    }
    if (eComponent == EVssComponent::Missing) {
        strMessageOut =
            "CreateInstance() of a VSS Database failed. The Visual SourceSafe Automation interface may not "
            "be "
            "ready. You may need to install a copy of Visual SourceSafe on the server.";
        return false;
    }
    strMessageOut = "Completed";
    return true;
}

bool StartDiskCache(CServerContext& context, const MemorySettings& memory, std::string& strMessageOut) {
    // An empty cache path falls back to the directory chosen by RunSystemCheck, which therefore
    // has to run first.
    const std::string strDirectory = memory.strCachePath.empty() ? context.TempDirectory() : memory.strCachePath;
    // A negative size in the file is no limit anyone meant; read it as none.
    const uint64_t nSizeLimit =
        memory.nCacheSize > 0 ? static_cast<uint64_t>(memory.nCacheSize) * kBytesPerMebibyte : 0;
    try {
        context.Seams().fnStartDiskCache(strDirectory, nSizeLimit, 0, memory.nCacheFile);
        return true;
    } catch (const CTLVException& e) {
        strMessageOut = e.GetErrorMessage();
    } catch (...) {
        strMessageOut = "Unspecified error";
    }
    return false;
}

// One port the listeners should serve, with the kind of socket that serves it. It stays int32_t
// until the range check in StartListeners.
struct SPortPlan {
    PortKind nKind;
    int32_t nPort;
};

// One listener per (address, kind) in this order; false only when a thread
// could not be started (StopServer has then run and the message is set).
bool StartListeners(CServerContext& context, const std::vector<std::string>& vecAddresses, const std::vector<SPortPlan>& vecPorts,
                    int32_t nOption1, int32_t nOption2, int32_t nDeltaTransfer,
                    platform::CNamedEvent& success, platform::CNamedEvent& failure, int& nSuccessesOut,
                    int& nFailuresOut, std::string& strMessageOut) {
    // The index order matters: a WaitForAnyEvent result of 0 means the success event and 1 means
    // the failure event.
    platform::CNamedEvent* const apEvents[] = {&success, &failure};
    // Addresses form the outer loop, so every kind for one address is started before the next
    // address.
    for (const std::string& strAddress : vecAddresses) {
        for (const SPortPlan& plan : vecPorts) {
            if (plan.nPort < 1 || plan.nPort > 65535) {
                // Not a port: counting it as a failed bind keeps the summary
                // honest instead of silently serving some other port number.
                ++nFailuresOut;
                LogServiceFailure(context, "Socket Bind", "TCP/IP socket error. Error binding to " + strAddress + ":" +
                                                     std::to_string(plan.nPort) +
                                                     ". WSAGetLastError() returns " + std::to_string(EINVAL) +
                                                     ".");
                continue;
            }
            // Holds the new thread's parameters until StartListeningThread takes them.
            std::unique_ptr<ListenParams> pParams;
            try {
                pParams = std::make_unique<ListenParams>();
                pParams->pContext = &context;
                pParams->nKind = plan.nKind;
                pParams->strTempDirectory = context.TempDirectory();
                pParams->strAddress = strAddress;
                // The range check above means the value fits in 16 bits; for example, 8080 stays
                // 8080.
                pParams->nPort = static_cast<uint16_t>(plan.nPort);
                pParams->nOption1 = nOption1;
                pParams->nOption2 = nOption2;
                pParams->nDeltaTransfer = nDeltaTransfer;
            } catch (const std::bad_alloc&) {
                FailStep(context, "Allocate Memory", "Out of memory.", strMessageOut);
                // Threads from earlier iterations that are already listening are stopped before
                // start-up reports failure.
                StopServer(context);
                return false;
            }
            if (!StartListeningThread(pParams)) {
                FailStep(context, "Create Thread",
                         "Error creating a thread to listen on the specified TCP//IP port.", strMessageOut);
                StopServer(context);
                return false;
            }
            // Only one listener is in flight at a time: the next thread starts after this one has
            // reported or its 10 s have run out.
            switch (platform::WaitForAnyEvent(apEvents, 2, kListenerReportTimeoutMilliseconds)) {
                case 0:
                    ++nSuccessesOut;
                    // Reset so that the next listener's wait does not see this signal and count it
                    // again.
                    success.Reset();
                    break;
                case 1:
                    ++nFailuresOut;
                    failure.Reset();
                    break;
                default:  // no report in time, or the wait failed
                    ++nFailuresOut;
                    break;
            }
        }
    }
    // True even when every listener failed; the caller judges the result from the counts.
    return true;
}

bool StartServerSteps(CServerContext& context, int32_t nOption1, int32_t nOption2, int32_t nDeltaTransfer,
                      std::string& strMessageOut) {
    // The log directory is set before the configuration is read, so even a load failure can be
    // logged next to the program.
    CServerLog& log = context.Log();
    log.SetLogDirectory(platform::ProgramDirectory());
    std::string strLogMessage;

    ConfigStore& config = context.Config();
    std::string strLoadError;
    if (!config.Load(&strLoadError)) {
        // Written whatever the log switch says: the switch could not be read.
        log.WriteStartHeader(ServiceTitle(), false, strLogMessage);
        LogServiceLineAlways(context, "Read server setttings info", false, strLoadError);
        strMessageOut = strLoadError;
        return false;
    }
    const GeneralSettings general = config.GetGeneralSettings();
    const MemorySettings memory = config.GetMemorySettings();

    try {
        // Only CTLVException is handled here; any other throw ends start-up through the catch-all
        // in StartServer.
        context.Seams().fnSetUpMemory(memory.nMemorySize, 0, memory.nUseFixedMemory,
                                  memory.nUseDefaultMemorySetting);
    } catch (const CTLVException& e) {
        // Without the fixed amount the layer falls back by itself; only a
        // fixed amount that could not be had is worth a line.
        if (memory.nUseFixedMemory == 1) {
            LogServiceLineAlways(context, "Allocate physical memory", false, e.GetErrorMessage());
        }
    }

    // The header follows the memory step, so a line about fixed memory can come before it in the
    // file.
    if (general.nWriteLog != 0) {
        log.WriteStartHeader(ServiceTitle(), general.nOverWriteLog == 1, strLogMessage);
    }
    // The file keeps entries that lookups cannot tell apart (the editing
    // operations never make new ones); the administrator should hear of them.
    for (const std::string& strAmbiguous : config.AmbiguousEntries()) {
        LogServiceFailure(context, "Check server settings", strAmbiguous);
    }

    if (!StartNetworking()) {
        return FailStep(context, 
            "Startup tcp/ip",
            "WSAStartup() failed. The TCP/IP sub system may not be ready. Please contact your system "
            "administrator.",
            strMessageOut);
    }

    // Must come before the disk cache, which uses the temporary directory as its default.
    if (!RunSystemCheck(context, general, strMessageOut)) {
        return FailStep(context, "System Checking", strMessageOut, strMessageOut);
    }

    if (!StartDiskCache(context, memory, strMessageOut)) {
        return FailStep(context, "Set Cache Temp Path", strMessageOut, strMessageOut);
    }

    // This only checks that some port is set. An SSL-only setup passes here, but if
    // CheckSslReadiness then fails, vecPorts stays empty, no listener starts, and the summary says
    // the server cannot be started.
    if (general.nUnSecurityPort == 0 && general.nSecurityPort == 0 && general.nSSLPort == 0) {
        return FailStep(context, "Check Port", "Neither Secure Port nor Unsecure Port is set for listening.",
                        strMessageOut);
    }

    std::vector<std::string> vecHostAddresses;
    std::string strAddressAction;
    std::string strAddressMessage;
    // A true result means the address lookup failed, with the action and message to log filled in.
    if (HostAddressFailure(platform::GetHostAddresses(vecHostAddresses), strAddressAction, strAddressMessage)) {
        return FailStep(context, strAddressAction, strAddressMessage, strMessageOut);
    }
    const std::vector<std::string> vecAddresses =
        ChooseListenAddresses(general.strServerIP, vecHostAddresses);

    // Both events must exist before StartListeners waits on them for each thread's report.
    platform::CNamedEvent success;
    platform::CNamedEvent failure;
    if (!success.Create(kListenSuccessEventName) || !failure.Create(kListenFailureEventName)) {
        return FailStep(context, "Create Event", "Error creating a Event to synchronize the threads.", strMessageOut);
    }

    // Runs even when no SSL port is set, so the context's SSL material is always refreshed and any
    // failure is logged.
    const bool bSslReady = CheckSslReadiness(context);

    // This order is the order in which each address's listeners start: unsecure, Blowfish, then
    // SSL.
    std::vector<SPortPlan> vecPorts;
    if (general.nUnSecurityPort != 0) {
        vecPorts.push_back({PortKind::Unsecure, general.nUnSecurityPort});
    }
    if (general.nSecurityPort != 0) {
        vecPorts.push_back({PortKind::Blowfish, general.nSecurityPort});
    }
    if (general.nSSLPort != 0 && bSslReady) {
        vecPorts.push_back({PortKind::Ssl, general.nSSLPort});
    }

    // Every handler is in place before the first client can connect.
    RegisterCommandHandlers(context.Commands());

    int nSuccesses = 0;
    int nFailures = 0;
    if (!StartListeners(context, vecAddresses, vecPorts, nOption1, nOption2, nDeltaTransfer, success, failure,
                        nSuccesses, nFailures, strMessageOut)) {
        return false;
    }

    // For example, 2 addresses × 2 kinds with one failed bind give 3 successes and 1 failure, the
    // "may be one or more" message and true. Zero successes give false, even when nothing counted
    // as a failure.
    if (nSuccesses == 0) {
        strMessageOut = "Server can not be started. Please refer to the log for information.";
    } else if (nFailures > 0) {
        strMessageOut =
            "Server started, but there may be one or more TCP/IP socket ports can not be listened on.";
    } else {
        strMessageOut = "Server started successfully.";
    }
    // Written only when the log is switched on, unlike the line for a failed configuration load.
    if (general.nWriteLog != 0) {
        LogServiceLineAlways(context, "Start Server", nSuccesses > 0, strMessageOut);
    }
    return nSuccesses > 0;
}

}  // namespace

bool StartServer(CServerContext& context, int32_t nOption1, int32_t nOption2, int32_t nDeltaTransfer,
                 std::string& strMessageOut) {
    // Cleared first, so a caller never sees text left over from an earlier call.
    strMessageOut.clear();
    try {
        // Out of memory is told apart from other throws; in either case nothing propagates.
        return StartServerSteps(context, nOption1, nOption2, nDeltaTransfer, strMessageOut);
    } catch (const std::bad_alloc&) {
        return FailStep(context, "Allocate Memory", "Out of memory.", strMessageOut);
    } catch (...) {
        return FailStep(context, "Start Server", "Server can not be started. Please refer to the log for information.",
                        strMessageOut);
    }
}

bool StopServer(CServerContext& context) {
    SServerStopFlag& stopFlag = context.StopFlag();
    // Raised first so every server thread can see the stop; the loop then polls the context's
    // count of running threads.
    stopFlag.nStop.store(1);
    bool bAllEnded = false;
    for (int nRound = 0; nRound < kStopWaitRounds; ++nRound) {
        if (context.Threads().Running() == 0) {
            bAllEnded = true;
            break;
        }
        platform::SleepMilliseconds(kStopWaitPauseMilliseconds);
    }
    // Lowered whether or not every thread ended, so the flag is not left raised for any thread
    // started later.
    stopFlag.nStop.store(0);

    // The outcome is logged only when the log switch is on, but then in both the success and the
    // failure case.
    if (ServiceLogEnabled(context)) {
        if (bAllEnded) {
            LogServiceLineAlways(context, "Stop Server", true, "Server stopped.");
        } else {
            LogServiceLineAlways(context, 
                "Stop Server", false,
                "Error stopping server. Not all the threads are terminated before server is stopped.");
        }
        // Sets each run's lines apart from the next start's header.
        std::string strIgnored;
        context.Log().WriteBlankLines(3, strIgnored);
    }
    return bAllEnded;
}

}  // namespace tlvv
