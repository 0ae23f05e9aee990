// Round trips and bulk requests against the real tlvvservice, each beside a
// baseline measured in the same run:
//
//  - ping: 0x52 round trips per second through the client library, on one
//    connection and on --clients connections at once, on the plain and the
//    Blowfish port, against a minimal echo server (a process of its own)
//    that speaks the same greeting and framing (Blowfish bodies included)
//    and does nothing else;
//  - bulk: 1 MiB requests (0x27 with its body padded, which the server
//    reads whole and drops) on the Blowfish port against the plain port.
//
// The server runs from a fresh program directory under the system's
// temporary directory, as the end-to-end tests run it. Every figure is the
// best of --repetitions runs; a ratio is ours divided by the baseline's, so
// 1.00 is as fast.
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "client/ClientConnection.h"
#include "common/Blowfish.h"
#include "wire/ChannelKey.h"
#include "wire/CommandCodes.h"
#include "wire/Socket.h"
#include "wire/GreetingProtocol.h"
#include "tests/ServerHarness.h"

namespace {

using tlvv::SB_OK;
using tlvv::bench::Clock;
using tlvv::bench::IsOptimisedBuild;
using tlvv::bench::SecondsSince;
using tlvv::client::CClientConnection;

constexpr int32_t kPlainPort = 0;
constexpr int32_t kBlowfishPort = 1;
constexpr uint8_t kPing = tlvv::CommandCode(tlvv::ECommand::Ping);
constexpr uint8_t kNoOperation = tlvv::CommandCode(tlvv::ECommand::NoOperation);
// Every bulk request is exactly this many bytes: one command byte plus kBulkFrame - 1 bytes of
// padding.
constexpr std::size_t kBulkFrame = 1024 * 1024;

// Defaults for a run with no arguments; ParseOptions raises any value it is given to at least 1.
struct SOptions {
    int nPings = 20000;
    int nClients = 50;
    int nBulkMebibytes = 256;
    int nRepetitions = 3;
};

[[noreturn]] void Fail(const char* pWhat, const std::string& strDetail = "") {
    tlvv::bench::FailWith("ping_bench", pWhat, strDetail);
}

// The baseline: greets like the server, then answers 0x52 with the byte 1
// and drops everything else. One thread per connection, blocking calls.
class CEchoServer {
public:
    // The listener binds port 0 on loopback, so the system picks a free port, which Port() reads
    // back. The acceptor thread starts only after Listen has succeeded.
    explicit CEchoServer(int32_t nKind) : m_nKind(nKind) {
        if (m_listener.Create(false, true, true) != SB_OK || m_listener.Bind("127.0.0.1", 0) != SB_OK ||
            m_listener.Listen() != SB_OK) {
            Fail("echo server cannot listen", m_listener.LastErrorText());
        }
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    // m_bStopping is set before the shutdown, so a pending or racing Accept makes AcceptLoop
    // return. The acceptor is joined first because it alone appends to m_vecConnections. Each
    // connection thread ends only when its peer closes or sends a bad frame, so destruction waits
    // for every client to go.
    ~CEchoServer() {
        m_bStopping = true;
        ::shutdown(m_listener.GetHandle(), SHUT_RDWR);
        m_acceptor.join();
        for (std::thread& connection : m_vecConnections) {
            connection.join();
        }
    }
    CEchoServer(const CEchoServer&) = delete;
    CEchoServer& operator=(const CEchoServer&) = delete;

    uint16_t Port() const { return m_listener.GetLocalPort(); }

private:
    void AcceptLoop() {
        for (;;) {
            int hSocket = tlvv::kInvalidSocket;
            // An accept that succeeds after stopping began still returns here, closing the handle
            // it got.
            if (m_listener.Accept(hSocket) != SB_OK || m_bStopping) {
                if (hSocket != tlvv::kInvalidSocket) {
                    ::close(hSocket);
                }
                return;
            }
            m_vecConnections.emplace_back([this, hSocket] { Serve(hSocket); });
        }
    }

    // Mirrors the server's greeting step by step, with fixed values after the kind. The extra
    // trailing int is sent only when the client's version string counts as new. Any failed step
    // ends the connection.
    void Serve(int hSocket) {
        tlvv::CBlockingSocket socket;
        socket.Attach(hSocket);
        int32_t nMagic = 0;
        std::string strVersion;
        if (socket.ReceiveInt(nMagic) != SB_OK || socket.SendInt(tlvv::kGreetingMagic) != SB_OK ||
            socket.SendString(tlvv::kServerVersionList) != SB_OK || socket.SendRawInt(1) != SB_OK ||
            socket.SendInt(m_nKind) != SB_OK || socket.SendString("") != SB_OK ||
            socket.SendRawInt(0) != SB_OK || socket.SendInt(0) != SB_OK ||
            socket.ReceiveString(strVersion) != SB_OK || socket.SendInt(1) != SB_OK ||
            socket.SendInt(1) != SB_OK || socket.SendRawInt(1) != SB_OK ||
            (tlvv::IsNewClientVersion(strVersion) && socket.SendInt(0) != SB_OK)) {
            return;
        }
        // Keyed once with the initial channel key and never rekeyed, so every Blowfish body on
        // this connection uses that key in both directions.
        const tlvv::CBlowfish cipher(tlvv::kInitialChannelKey.data(), tlvv::kInitialChannelKey.size());
        std::vector<uint8_t> vecBody;
        for (;;) {
            tlvv::SFrameHeader header;
            // Rejecting zero-length frames also guarantees that vecBody[0] exists below; frames
            // over 64 MiB end the connection.
            if (socket.ReceiveHeader(header) != SB_OK || header.nWireLength == 0 ||
                header.nWireLength > 64u * 1024 * 1024) {
                return;
            }
            // The vector is reused across frames, so a stream of 1 MiB frames reallocates only
            // once.
            vecBody.resize(header.nWireLength);
            if (socket.Receive(vecBody.data(), vecBody.size()) != SB_OK) {
                return;
            }
            if (m_nKind == kBlowfishPort) {
                cipher.Decrypt(vecBody.data(), vecBody.data(), vecBody.size());
            }
            // Only the first decrypted byte is checked. Every other command, such as the padded
            // bulk request, is read whole and gets no reply.
            if (vecBody[0] != kPing) {
                continue;
            }
            // The reply is one byte, but the array has room for a full 8-byte Blowfish block,
            // since nReply becomes whatever length Encrypt returns.
            uint8_t arrReply[8] = {1};
            std::size_t nReply = 1;
            if (m_nKind == kBlowfishPort) {
                nReply = cipher.Encrypt(arrReply, arrReply, 1);
            }
            // The wire length is nReply, the possibly padded length, not 1.
            const tlvv::SFrameHeader reply{static_cast<uint32_t>(nReply), 1, 0};
            if (socket.SendFrame(reply, arrReply, nReply) != SB_OK) {
                return;
            }
        }
    }

    int32_t m_nKind;
    tlvv::CBlockingSocket m_listener;
    std::atomic<bool> m_bStopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_vecConnections;  // touched by the acceptor only, joined after it
};

// The echo servers run in a child process of their own, so that the baseline
// pays for switching between processes just as the real server does.
class CEchoProcess {
public:
    // Forks before this process has any other thread.
    CEchoProcess() {
        // arrPorts carries the two listening ports from child to parent. With arrQuit, the parent
        // keeps the write end and the child blocks on the read end.
        int arrPorts[2] = {-1, -1};
        int arrQuit[2] = {-1, -1};
        if (::pipe(arrPorts) != 0 || ::pipe(arrQuit) != 0) {
            Fail("cannot make pipes");
        }
        m_pid = ::fork();
        if (m_pid < 0) {
            Fail("cannot fork");
        }
        if (m_pid == 0) {
            ::close(arrPorts[0]);
            ::close(arrQuit[1]);
            {
                // The echo servers and their threads exist only in the child, created after the
                // fork.
                CEchoServer plain(kPlainPort);
                CEchoServer blowfish(kBlowfishPort);
                const uint16_t arrOpen[2] = {plain.Port(), blowfish.Port()};
                // The ports go across as a raw pair of uint16_t, which the parent reads back as
                // the same four bytes.
                if (::write(arrPorts[1], arrOpen, sizeof(arrOpen)) != sizeof(arrOpen)) {
                    ::_exit(1);
                }
                char byte = 0;
                // read returns 0 once the parent closes m_fdQuit or exits. The servers are then
                // destroyed at the end of this scope, joining their connection threads.
                while (::read(arrQuit[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(arrPorts[1]);
        ::close(arrQuit[0]);
        m_fdQuit = arrQuit[1];
        uint16_t arrOpen[2] = {0, 0};
        // If the child fails before writing, its exit closes the write end, so this read comes up
        // short and the run fails.
        if (::read(arrPorts[0], arrOpen, sizeof(arrOpen)) != sizeof(arrOpen)) {
            Fail("the echo servers did not start");
        }
        ::close(arrPorts[0]);
        m_nPlainPort = arrOpen[0];
        m_nBlowfishPort = arrOpen[1];
    }
    // Closing the quit pipe is the child's signal to stop. waitpid then blocks until the echo
    // servers have shut down and the child is reaped.
    ~CEchoProcess() {
        ::close(m_fdQuit);
        int nStatus = 0;
        ::waitpid(m_pid, &nStatus, 0);
    }
    CEchoProcess(const CEchoProcess&) = delete;
    CEchoProcess& operator=(const CEchoProcess&) = delete;

    // Any kind other than kBlowfishPort maps to the plain echo server.
    uint16_t Port(int32_t nKind) const { return nKind == kBlowfishPort ? m_nBlowfishPort : m_nPlainPort; }

private:
    pid_t m_pid = -1;
    int m_fdQuit = -1;
    uint16_t m_nPlainPort = 0;
    uint16_t m_nBlowfishPort = 0;
};

// Any connection or greeting failure ends the whole run, because Fail does not return.
std::unique_ptr<CClientConnection> Connect(uint16_t nPort) {
    auto pConnection = std::make_unique<CClientConnection>();
    if (pConnection->Connect("127.0.0.1", nPort) != SB_OK) {
        Fail("cannot connect:", pConnection->LastError());
    }
    return pConnection;
}

// Round trips per second of nClients connections pinging at once.
double PingRate(uint16_t nPort, int nClients, int nPingsEach) {
    // All connections are opened and greeted before the clock starts, so the rate covers pings
    // only.
    std::vector<std::unique_ptr<CClientConnection>> vecConnections;
    for (int i = 0; i < nClients; ++i) {
        vecConnections.push_back(Connect(nPort));
    }
    // The main thread is the extra party, so the clock starts right as every pinging thread is
    // released.
    std::barrier start(nClients + 1);
    std::atomic<bool> bFailed{false};
    std::vector<std::thread> vecThreads;
    for (auto& pConnection : vecConnections) {
        vecThreads.emplace_back([&, pRaw = pConnection.get()] {
            start.arrive_and_wait();
            for (int i = 0; i < nPingsEach; ++i) {
                if (pRaw->Ping() != SB_OK) {
                    // A failing thread stops only itself; the others finish their pings, and the
                    // run fails after the join.
                    bFailed = true;
                    return;
                }
            }
        });
    }
    start.arrive_and_wait();
    const auto began = Clock::now();
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    const double dSeconds = SecondsSince(began);
    if (bFailed) {
        Fail("a ping failed");
    }
    // For example, 50 clients × 400 pings in 0.5 s gives 40000 round trips per second.
    return static_cast<double>(nClients) * nPingsEach / dSeconds;
}

// Bytes per second of 1 MiB requests, acknowledged by one ping at the end.
double BulkRate(uint16_t nPort, int nMebibytes) {
    std::unique_ptr<CClientConnection> pConnection = Connect(nPort);
    // The padding plus the command byte written below fill exactly kBulkFrame bytes per request.
    const std::vector<uint8_t> vecPadding(kBulkFrame - 1, 'x');
    const auto began = Clock::now();
    for (int i = 0; i < nMebibytes; ++i) {
        tlvv::CSocketSendBuffer& buffer = pConnection->SendBuffer();
        // The connection's send buffer is reused, so it has to be reset before each request.
        buffer.Reset();
        buffer.WriteByte(kNoOperation);
        buffer.WriteBytes(vecPadding.data(), vecPadding.size());
        if (buffer.SendMessage(pConnection->Socket(), true) != SB_OK) {
            Fail("a bulk request failed");
        }
    }
    // No bulk request is answered. The closing ping's round trip therefore makes the timing cover
    // the server reading all of them, not just the client filling socket buffers.
    if (pConnection->Ping() != SB_OK) {
        Fail("the closing ping failed:", pConnection->LastError());
    }
    // For example, 256 × 1048576 bytes in 0.5 s is about 537 MB/s as printed.
    return static_cast<double>(nMebibytes) * kBulkFrame / SecondsSince(began);
}

SOptions ParseOptions(int argc, char** argv) {
    SOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view strArg = argv[i];
        // Strips the option's prefix and clamps the number to at least 1, so --pings=0 becomes 1.
        // Text that is not a number makes std::stoi throw.
        const auto Value = [&](std::string_view strName) {
            return std::max(1, std::stoi(std::string(strArg.substr(strName.size()))));
        };
        if (strArg.starts_with("--pings=")) {
            options.nPings = Value("--pings=");
        } else if (strArg.starts_with("--clients=")) {
            options.nClients = Value("--clients=");
        } else if (strArg.starts_with("--bulk-mib=")) {
            options.nBulkMebibytes = Value("--bulk-mib=");
        } else if (strArg.starts_with("--repetitions=")) {
            options.nRepetitions = Value("--repetitions=");
        } else {
            Fail(
                "usage: ping_bench [--pings=N] [--clients=N] [--bulk-mib=N] [--repetitions=N]; unknown "
                "argument",
                std::string(strArg));
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const SOptions options = ParseOptions(argc, argv);
    // Only a warning; the run still goes ahead.
    if (!IsOptimisedBuild()) {
        std::fprintf(stderr,
                     "warning: built as \"%s\": the figures mean nothing; configure with "
                     "-DCMAKE_BUILD_TYPE=Release\n",
                     TLVV_BUILD_TYPE);
    }

    // Constructed before anything else in main, so the fork happens while this process has no
    // other thread. Being declared first, it is also destroyed last.
    const CEchoProcess echo;
    tlvv::e2e::CProgramDirectory directory;
    // Two free loopback ports, one for each of the server's two listeners.
    const std::vector<uint16_t> vecPorts = tlvv::e2e::FreeLoopbackPorts(2);
    if (!directory.Ok() || vecPorts.size() != 2) {
        Fail("cannot prepare the server's program directory");
    }
    tlvv::e2e::SServerSettings settings;
    settings.nUnSecurityPort = vecPorts[0];
    settings.nSecurityPort = vecPorts[1];
    settings.nWriteLog = 0;
    if (!directory.WriteConfig(settings)) {
        Fail("cannot write the configuration");
    }
    // The server runs from the program directory whose configuration was just written.
    tlvv::e2e::CServerProcess server(directory);
    std::string strLine;
    if (!tlvv::e2e::StartServerAndReadLine(server, strLine)) {
        Fail("the server did not start:", server.Stderr());
    }

    const struct {
        const char* pName;
        int32_t nKind;
        uint16_t nServerPort;
    } ports[] = {{"plain", kPlainPort, vecPorts[0]}, {"blowfish", kBlowfishPort, vecPorts[1]}};
    for (const auto& port : ports) {
        // Each kind is measured on one connection and on --clients connections. When --clients is
        // 1, that case simply runs twice.
        for (const int nClients : {1, options.nClients}) {
            // The total is split evenly with integer division, so 20000 pings over 3 clients is
            // 6666 each, 19998 in all.
            const int nPingsEach = std::max(1, options.nPings / nClients);
            double dOurs = 0;
            double dEcho = 0;
            // Alternating, so that a burst of load elsewhere hits both sides.
            for (int r = 0; r < options.nRepetitions; ++r) {
                dEcho = std::max(dEcho, PingRate(echo.Port(port.nKind), nClients, nPingsEach));
                dOurs = std::max(dOurs, PingRate(port.nServerPort, nClients, nPingsEach));
            }
            // The ratio is server over echo server. The space for one connection keeps the columns
            // aligned with the plural.
            std::printf("ping %-8s %2d connection%s ratio %.2f (server %.0f/s, echo server %.0f/s)\n",
                        port.pName, nClients, nClients == 1 ? " " : "s", dOurs / dEcho, dOurs, dEcho);
            // Flushed so each line shows as soon as its case finishes, not at exit.
            std::fflush(stdout);
        }
    }

    // Only the real server's two ports are compared here; the ratio is blowfish over plain.
    double dPlain = 0;
    double dBlowfish = 0;
    for (int r = 0; r < options.nRepetitions; ++r) {
        dPlain = std::max(dPlain, BulkRate(vecPorts[0], options.nBulkMebibytes));
        dBlowfish = std::max(dBlowfish, BulkRate(vecPorts[1], options.nBulkMebibytes));
    }
    std::printf(
        "bulk %d MiB in 1 MiB requests: blowfish/plain ratio %.2f (blowfish %.0f MB/s, plain %.0f MB/s)\n",
        options.nBulkMebibytes, dBlowfish / dPlain, dBlowfish / 1e6, dPlain / 1e6);

    int nExitCode = 0;
    // The server must exit with code 0 after SIGTERM, otherwise the run counts as failed even
    // though every figure was printed.
    if (!server.Signal(SIGTERM) || !server.WaitForExit(nExitCode) || nExitCode != 0) {
        Fail("the server did not stop cleanly");
    }
    return 0;
}
