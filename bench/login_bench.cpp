// Logins per second against the real tlvvservice, beside a baseline measured
// in the same run:
//
//  - password: command 0x01 on the plain port;
//  - user key: command 0x31 (key mode 1) on the Blowfish port, the
//    connection moving to the user's key after its first login;
//
// each on one connection and on --clients connections at once, every
// connection logging in again and again as its own user. The baseline is
// the work of a login that belongs to the source-control component, done
// in this process on as many threads: making and opening the database
// objects a session holds (the main one and, as the component registered
// here offers the newer interface, the second one) for the same database,
// user and password. The password test inside the component (a slow salted
// digest, on purpose) dominates both; the ratio shows what the server adds.
//
// The server runs from a fresh program directory under the system's
// temporary directory, as the end-to-end tests run it. Every figure is the
// best of --repetitions runs; a ratio is ours divided by the baseline's, so
// 1.00 is as fast.
#include <signal.h>
#include <stdlib.h>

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
#include "config/ConfigStore.h"
#include "outside/vss/VssAdmin.h"
#include "outside/vss/VssDatabase.h"
#include "tests/ServerHarness.h"
#include "wire/RequestTable.h"

namespace {

using tlvv::SB_OK;
using tlvv::bench::Clock;
using tlvv::bench::IsOptimisedBuild;
using tlvv::bench::SecondsSince;
using tlvv::client::CClientConnection;

constexpr char kAlias[] = "Bench";
constexpr char kKeyServer[] = "bench-server";

struct SOptions {
    int nLogins = 60;  // per figure, shared out among the connections
    int nClients = 20;
    int nRepetitions = 2;
};

[[noreturn]] void Fail(const char* pWhat, const std::string& strDetail = "") {
    tlvv::bench::FailWith("login_bench", pWhat, strDetail);
}

std::string UserName(int i) {
    return "bench" + std::to_string(i);
}
std::string Password(int i) {
    return "Pw-" + std::to_string(i) + "-bench";
}
tlvv::UserKey KeyOf(int i) {
    tlvv::UserKey key{};
    for (std::size_t n = 0; n < key.size(); ++n) {
        key[n] = static_cast<uint8_t>('A' + (i * 7 + static_cast<int>(n)) % 26);
    }
    return key;
}

std::string Encipher(const tlvv::UserKey& key, const std::string& strPlain) {
    std::string strOut(tlvv::CBlowfish::PaddedLength(strPlain.size()), '\0');
    const tlvv::CBlowfish cipher(key.data(), key.size());
    cipher.Encrypt(reinterpret_cast<const uint8_t*>(strPlain.data()),
                   reinterpret_cast<uint8_t*>(strOut.data()), strPlain.size());
    return strOut;
}

tlvv::CWireRequest PasswordLogin(int i) {
    using Row = tlvv::SRequestRow<tlvv::ECommand::Login>;
    return tlvv::MakeRequest<tlvv::ECommand::Login>({{Row::Alias, tlvv::WireString(kAlias)},
                                                     {Row::User, tlvv::WireString(UserName(i))},
                                                     {Row::Password, tlvv::WireString(Password(i))}});
}

tlvv::CWireRequest KeyLogin(int i) {
    const tlvv::UserKey key = KeyOf(i);
    const std::string strKey(reinterpret_cast<const char*>(key.data()), key.size());
    using Row = tlvv::SRequestRow<tlvv::ECommand::UserKeyLogin>;
    return tlvv::MakeRequest<tlvv::ECommand::UserKeyLogin>({
        {Row::Alias, tlvv::WireString(kAlias)},
        {Row::User, tlvv::WireString(UserName(i))},
        {Row::KeyServer, tlvv::WireString(kKeyServer)},
        {Row::KeyMode, tlvv::WireInt(1)},
        {Row::PasswordLength, tlvv::WireInt(static_cast<int32_t>(Password(i).size()))},
        {Row::CipheredPassword, tlvv::WireRaw(Encipher(key, Password(i)))},
        {Row::Proof, tlvv::WireRaw(Encipher(key, strKey))},
    });
}

// Runs fnWork(i, nEach) on nThreads threads at once; the seconds it took.
template <typename TWork>
double Timed(int nThreads, TWork fnWork, int nEach) {
    std::barrier start(nThreads + 1);
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < nThreads; ++i) {
        vecThreads.emplace_back([&, i] {
            start.arrive_and_wait();
            fnWork(i, nEach);
        });
    }
    start.arrive_and_wait();
    const auto began = Clock::now();
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    return SecondsSince(began);
}

// Logins per second through the server, nClients connections at once.
double ServerRate(uint16_t nPort, bool bUserKey, int nClients, int nEach) {
    std::vector<std::unique_ptr<CClientConnection>> vecConnections;
    for (int i = 0; i < nClients; ++i) {
        auto pConnection = std::make_unique<CClientConnection>();
        if (pConnection->Connect("127.0.0.1", nPort) != SB_OK) {
            Fail("cannot connect:", pConnection->LastError());
        }
        vecConnections.push_back(std::move(pConnection));
    }
    std::atomic<bool> bFailed{false};
    const double dSeconds = Timed(
        nClients,
        [&](int i, int nCount) {
            CClientConnection& connection = *vecConnections[i];
            const tlvv::CWireRequest request = bUserKey ? KeyLogin(i) : PasswordLogin(i);
            for (int n = 0; n < nCount; ++n) {
                tlvv::client::SReply reply;
                if (connection.Call(request, reply) != SB_OK || reply.nCode != 0) {
                    std::fprintf(stderr, "login_bench: login refused: %d %s\n", reply.nCode,
                                 reply.strText.c_str());
                    bFailed = true;
                    return;
                }
                if (bUserKey && n == 0) {
                    // From now on the connection travels under the user's key.
                    dynamic_cast<tlvv::CSecureSocketSendBuffer&>(connection.SendBuffer()).SetKey(KeyOf(i));
                    dynamic_cast<tlvv::CSecureSocketRecvBuffer&>(connection.RecvBuffer()).SetKey(KeyOf(i));
                }
            }
        },
        nEach);
    if (bFailed) {
        Fail("a login failed");
    }
    return static_cast<double>(nClients) * nEach / dSeconds;
}

// The component's part of a login, in this process.
double BaselineRate(const std::string& strIni, int nThreads, int nEach) {
    std::atomic<bool> bFailed{false};
    const double dSeconds = Timed(
        nThreads,
        [&](int i, int nCount) {
            for (int n = 0; n < nCount; ++n) {
                for (const bool bNewer : {false, true}) {
                    tlvv::vss::CVssPtr<tlvv::vss::IVSSDatabase> pDatabase =
                        tlvv::vss::CreateVssDatabase(bNewer);
                    if (!pDatabase || pDatabase->Open(strIni, UserName(i), Password(i)) != tlvv::vss::S_OK) {
                        bFailed = true;
                        return;
                    }
                }
            }
        },
        nEach);
    if (bFailed) {
        Fail("the baseline could not open the database");
    }
    return static_cast<double>(nThreads) * nEach / dSeconds;
}

// Users, one alias with its policy on (so the server does all its checks),
// a key per user, no log.
void WriteConfiguration(const tlvv::e2e::CProgramDirectory& directory, const std::vector<uint16_t>& vecPorts,
                        const std::string& strIni, int nUsers) {
    tlvv::e2e::SServerSettings settings;
    settings.nUnSecurityPort = vecPorts[0];
    settings.nSecurityPort = vecPorts[1];
    settings.nWriteLog = 0;
    std::string strText = "[Users]\r\nUserCount=" + std::to_string(nUsers) + "\r\n";
    std::string strAlias = std::string("[") + kAlias + "]\r\nVSSatabaseName=" + strIni +
                           "\r\nEnableSecurity=1\r\nPasswordMaxDay=-1\r\nPasswordTryNumber=5\r\n"
                           "TimeLockedLong=30\r\nUserCount=" +
                           std::to_string(nUsers) + "\r\n";
    for (int i = 0; i < nUsers; ++i) {
        const std::string strIndex = std::to_string(i);
        strText += "User" + strIndex + "_Name=" + UserName(i) + "\r\nUser" + strIndex + "_Active=1\r\n";
        strAlias += "User" + strIndex + "_Name=" + UserName(i) + "\r\n";
    }
    settings.strExtraText = strText + "[Databases]\r\nDatabaseCount=1\r\n0=" + kAlias + "\r\n" + strAlias;
    if (!directory.WriteConfig(settings)) {
        Fail("cannot write the configuration");
    }
    tlvv::ConfigStore store(directory.FilePath("tlvvconfigure.ini"));
    std::string strError;
    if (!store.Load(&strError)) {
        Fail("cannot load the configuration:", strError);
    }
    for (int i = 0; i < nUsers; ++i) {
        tlvv::UserKeyEntry entry;
        entry.strUserName = UserName(i);
        entry.strServerName = kKeyServer;
        entry.nNeverExpires = 1;
        entry.key = KeyOf(i);
        if (!store.AddUserKey(entry, strError)) {
            Fail("cannot add a key:", strError);
        }
    }
    if (!store.Save(strError)) {
        Fail("cannot save the configuration:", strError);
    }
}

SOptions ParseOptions(int argc, char** argv) {
    SOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view strArg = argv[i];
        const auto Value = [&](std::string_view strName) {
            return std::max(1, std::stoi(std::string(strArg.substr(strName.size()))));
        };
        if (strArg.starts_with("--logins=")) {
            options.nLogins = Value("--logins=");
        } else if (strArg.starts_with("--clients=")) {
            options.nClients = Value("--clients=");
        } else if (strArg.starts_with("--repetitions=")) {
            options.nRepetitions = Value("--repetitions=");
        } else {
            Fail("usage: login_bench [--logins=N] [--clients=N] [--repetitions=N]; unknown argument",
                 std::string(strArg));
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const SOptions options = ParseOptions(argc, argv);
    if (!IsOptimisedBuild()) {
        std::fprintf(stderr,
                     "warning: built as \"%s\": the figures mean nothing; configure with "
                     "-DCMAKE_BUILD_TYPE=Release\n",
                     TLVV_BUILD_TYPE);
    }

    tlvv::e2e::CProgramDirectory directory;
    const std::vector<uint16_t> vecPorts = tlvv::e2e::FreeLoopbackPorts(2);
    if (!directory.Ok() || vecPorts.size() != 2) {
        Fail("cannot prepare the server's program directory");
    }
    // This process's own store takes the settings mutex under the server's root.
    ::setenv("TLVV_PLATFORM_ROOT", directory.PlatformRoot().c_str(), 1);
    std::string strIni;
    if (tlvv::vss::CreateVssDatabaseFolder(directory.FilePath("db"), "Adm1n!", false, &strIni) !=
        tlvv::vss::S_OK) {
        Fail("cannot create the database");
    }
    for (int i = 0; i < options.nClients; ++i) {
        if (tlvv::vss::AdminAddUser(strIni, UserName(i), Password(i), false) != tlvv::vss::S_OK) {
            Fail("cannot add a user");
        }
    }
    WriteConfiguration(directory, vecPorts, strIni, options.nClients);
    tlvv::e2e::CServerProcess server(directory);
    std::string strLine;
    if (!tlvv::e2e::StartServerAndReadLine(server, strLine)) {
        Fail("the server did not start:", server.Stderr());
    }

    const struct {
        const char* pName;
        bool bUserKey;
        uint16_t nPort;
    } kinds[] = {{"password", false, vecPorts[0]}, {"user key", true, vecPorts[1]}};
    for (const auto& kind : kinds) {
        for (const int nClients : {1, options.nClients}) {
            const int nEach = std::max(1, options.nLogins / nClients);
            double dOurs = 0;
            double dBaseline = 0;
            // Alternating, so that a burst of load elsewhere hits both sides.
            for (int r = 0; r < options.nRepetitions; ++r) {
                dBaseline = std::max(dBaseline, BaselineRate(strIni, nClients, nEach));
                dOurs = std::max(dOurs, ServerRate(kind.nPort, kind.bUserKey, nClients, nEach));
            }
            std::printf("login %-8s %2d connection%s ratio %.2f (server %.1f/s, component open %.1f/s)\n",
                        kind.pName, nClients, nClients == 1 ? " " : "s", dOurs / dBaseline, dOurs, dBaseline);
            std::fflush(stdout);
        }
    }

    int nExitCode = 0;
    if (!server.Signal(SIGTERM) || !server.WaitForExit(nExitCode) || nExitCode != 0) {
        Fail("the server did not stop cleanly");
    }
    return 0;
}
