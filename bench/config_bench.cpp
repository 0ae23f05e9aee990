// Load and Save of a large configuration: 1,000 users, 50 databases of 100
// users each (every one with a password date and three remembered
// passwords) and 500 user keys. Beside each, the profile layer's own cost
// for the same file (parse only, atomic write only), so the store's overhead
// shows as a ratio printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "config/ConfigStore.h"
#include "config/StoredSecrets.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "testsupport/ScratchDirectory.h"

namespace {

// These counts shape both the generated text and the summary line after the table; user names in
// the database sections are taken modulo kUsers, so they always name one of the users written to
// the [Users] section.
constexpr int kUsers = 1000;
constexpr int kDatabases = 50;
constexpr int kUsersPerDatabase = 100;
constexpr int kHistory = 3;
constexpr int kUserKeys = 500;

// Both paths are set in main before any benchmark is registered, and every benchmark function
// reads them.
std::string g_strDirectory;
std::string g_strPath;

// UserName(7) gives "user7"; the same spelling appears in the [Users], [UserKeys] and per-database
// sections, so the entries refer to one another.
std::string UserName(int n) {
    return "user" + std::to_string(n);
}

// The whole file is built in memory in this order: [Users], [UserKeys], [Databases], then one
// section per database. Each user gets six lines, and every tenth user (n % 10 == 0) is written as
// locked.
std::string LargeConfiguration() {
    std::string strText = "[Users]\nUserCount=" + std::to_string(kUsers) + "\n";
    for (int n = 0; n < kUsers; ++n) {
        const std::string strIndex = std::to_string(n);
        strText += "User" + strIndex + "_Name=" + UserName(n) + "\nUser" + strIndex +
                   "_Description=Developer " + strIndex + "\nUser" + strIndex + "_Active=1\n" + UserName(n) +
                   "_Locked=" + (n % 10 == 0 ? "1" : "0") + "\n" + UserName(n) +
                   "_LockedTime=1/2/2024 3:04:05 PM\n" + UserName(n) + "_DBLockedIn=db0\n";
    }
    // Each key is all zero except its first byte, n. The cast to uint8_t wraps, so key 256 carries
    // the same bytes as key 0.
    strText += "[UserKeys]\nUserKeyCount=" + std::to_string(kUserKeys) + "\n";
    for (int n = 0; n < kUserKeys; ++n) {
        const std::string strIndex = std::to_string(n);
        tlvv::UserKey key{};
        key[0] = static_cast<uint8_t>(n);
        strText += "UserKey_UserName" + strIndex + "=" + UserName(n) + "\nUserKey_ServerName" + strIndex +
                   "=server\nUserKey_ExpireTime" + strIndex + "=3/5/2027\nUserKey_Expire" + strIndex +
                   "=0\nUserKey_key" + strIndex + "=" + tlvv::EncipherUserKey(key) + "\n";
    }
    // The [Databases] section maps each index to a section name, for example "3=db3", and the loop
    // below writes the matching [db3] section.
    strText += "[Databases]\nDatabaseCount=" + std::to_string(kDatabases) + "\n";
    for (int d = 0; d < kDatabases; ++d) {
        strText += std::to_string(d) + "=db" + std::to_string(d) + "\n";
    }
    for (int d = 0; d < kDatabases; ++d) {
        strText += "[db" + std::to_string(d) + "]\nVSSatabaseName=/vss/db" + std::to_string(d) +
                   "/srcsafe.ini\nEnableSecurity=1\nPasswordComplexity=1\nPasswordMinLength=8\n"
                   "PasswordMaxDay=90\nPasswordHistoryCount=" +
                   std::to_string(kHistory) + "\nPasswordTryNumber=3\nTimeLockedLong=30\nUserCount=" +
                   std::to_string(kUsersPerDatabase) + "\n";
        for (int u = 0; u < kUsersPerDatabase; ++u) {
            // For example, d = 2 and u = 5 give (34 + 5) % 1000 = 39, that is "user39". Each
            // database takes 100 consecutive users starting 17 further along than the one before,
            // so databases share members.
            const std::string strName = UserName((d * 17 + u) % kUsers);
            strText += "User" + std::to_string(u) + "_Name=" + strName + "\n" + strName +
                       "_FirstLogin=6/1/2024 9:30:00 AM\n";
            // Every member gets kHistory history lines, each the digest of the name followed by
            // the index, for example "user39" + "0".
            for (int h = 0; h < kHistory; ++h) {
                strText += strName + "_PasswordHistory" + std::to_string(h) + "=" +
                           tlvv::HistoryDigest(strName + std::to_string(h)) + "\n";
            }
        }
        // The excluded file types come after the user block, still inside the same [dbN] section.
        strText += "ExcludedFileTypeCount=2\nExcludedFileType0=.obj\nExcludedFileType1=.pch\n";
    }
    return strText;
}

// SkipWithError marks the run as errored. The reporter ignores errored runs, so a failed step gets
// no ratio.
void Check(bool bOk, const std::string& strError, benchmark::State& state) {
    if (!bOk) {
        state.SkipWithError(strError.c_str());
    }
}

// A single store is reused, so each iteration times only a fresh read of g_strPath.
void StoreLoad(benchmark::State& state) {
    tlvv::ConfigStore store(g_strPath);
    std::string strError;
    for (auto _ : state) {
        Check(store.Load(&strError), strError, state);
    }
}

// Load runs before the timed loop, so only Save is measured. Each iteration writes to the same
// g_strPath that StoreLoad reads.
void StoreSave(benchmark::State& state) {
    tlvv::ConfigStore store(g_strPath);
    std::string strError;
    Check(store.Load(&strError), strError, state);
    for (auto _ : state) {
        Check(store.Save(strError), strError, state);
    }
}

// A new document is made on every iteration, so construction counts toward the parse cost.
// DoNotOptimize keeps the parsed result alive.
void ProfileParse(benchmark::State& state) {
    for (auto _ : state) {
        tlvv::platform::CProfileDocument doc;
        Check(tlvv::platform::CProfileDocument::LoadFile(g_strPath, doc), "LoadFile failed", state);
        benchmark::DoNotOptimize(doc);
    }
}

// The text is serialised once, outside the loop, so only the atomic write is timed. It goes to
// plain.ini in the same directory, which leaves the store's file alone.
void ProfileWrite(benchmark::State& state) {
    tlvv::platform::CProfileDocument doc;
    tlvv::platform::CProfileDocument::LoadFile(g_strPath, doc);
    const std::string strText = doc.Serialize();
    const std::string strOther = tlvv::platform::JoinPath(g_strDirectory, "plain.ini");
    for (auto _ : state) {
        Check(tlvv::platform::WriteFileAtomically(strOther, strText), "WriteFileAtomically failed", state);
    }
}

// For each benchmark name, the reporter keeps the fastest wall-clock time per iteration, in
// seconds, and then prints the usual console table.
class CBestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& vecRuns) override {
        for (const Run& run : vecRuns) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // Adjusted times come in run.time_unit, and the benchmarks here use milliseconds.
                // For example, 12.5 ms / 1000 = 0.0125 s.
                const double dSeconds =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                auto [it, bNew] = m_mapBest.try_emplace(run.benchmark_name(), dSeconds);
                it->second = bNew ? dSeconds : std::min(it->second, dSeconds);
            }
        }
        ConsoleReporter::ReportRuns(vecRuns);
    }
    // Returns 0 for a name that never produced a run without errors; main treats 0 as "no figure".
    double Best(const std::string& strName) const {
        const auto it = m_mapBest.find(strName);
        return it == m_mapBest.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_mapBest;
};

}  // namespace

int main(int argc, char** argv) {
    // The file lives in a scratch directory under the system's temporary directory.
    const auto scratch = tlvv::testsupport::CScratchDirectory::InFolder(
        std::filesystem::temp_directory_path(), "config_bench", true);
    g_strDirectory = scratch.Path();
    g_strPath = tlvv::platform::JoinPath(g_strDirectory, "tlvvconfigure.ini");
    {
        // Written once through the store, so the measured file is one it wrote.
        tlvv::platform::WriteFileAtomically(g_strPath, LargeConfiguration());
        // Load and Save rewrite the generated text in the store's own format. If either fails,
        // main stops before any benchmark is registered.
        tlvv::ConfigStore store(g_strPath);
        std::string strError;
        if (!store.Load(&strError) || !store.Save(strError)) {
            std::fprintf(stderr, "setup failed: %s\n", strError.c_str());
            return 1;
        }
    }
    // If GetFileSize fails, nSize stays 0 and is printed as 0.
    uint64_t nSize = 0;
    tlvv::platform::GetFileSize(g_strPath, nSize);

    // These four names must match the strings main builds when it looks up results after the run.
    benchmark::RegisterBenchmark("load/store", StoreLoad)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/parse_only", ProfileParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save/store", StoreSave)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save/write_only", ProfileWrite)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    // This returns true when arguments remain after Initialize has removed its own flags.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The same test as IsOptimisedBuild in BenchSupport.h. It only warns, and the benchmarks still
    // run.
    const std::string_view strType = TLVV_BUILD_TYPE;
    if (strType != "Release" && strType != "RelWithDebInfo" && strType != "MinSizeRel") {
        std::fprintf(stderr,
                     "warning: built as \"%s\"; configure with -DCMAKE_BUILD_TYPE=Release for figures\n",
                     TLVV_BUILD_TYPE);
    }

    CBestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Flushing first keeps the summary below the table the reporter has already written.
    std::fflush(stdout);
    std::printf("\nconfiguration file: %llu bytes, %d users, %d databases x %d users, %d user keys\n",
                static_cast<unsigned long long>(nSize), kUsers, kDatabases, kUsersPerDatabase, kUserKeys);
    // pStep[0] == 'l' pairs "load/store" with "load/parse_only"; any other step is paired with
    // "save/write_only".
    for (const char* pStep : {"load", "save"}) {
        const double dStore = reporter.Best(std::string(pStep) + "/store");
        const double dBase =
            reporter.Best(std::string(pStep) + (pStep[0] == 'l' ? "/parse_only" : "/write_only"));
        // For example, a store time of 30 ms against 20 ms for the profile layer prints a ratio of
        // 1.50.
        if (dStore > 0 && dBase > 0) {
            std::printf("%s: store %.2f ms, profile layer alone %.2f ms, ratio %.2f\n", pStep, dStore * 1e3,
                        dBase * 1e3, dStore / dBase);
        }
    }
    benchmark::Shutdown();
    return 0;
}
