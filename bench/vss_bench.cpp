// The source-control component as the server drives it (database objects
// made through component creation, items found by the exact-path lookup),
// each phase beside a plain-file baseline measured in the same run:
//
//  - check in: --files files of 4 KiB are added, then each is checked out
//    and in --checkins times; baseline: each version written to a file of
//    its own, durably (write, fsync, rename), as a minimal store would;
//  - get: every version of every file got into a local file; baseline:
//    each version's plain file read and written to the same local file;
//  - large get: one file of --mib MiB got into a local file; baseline:
//    reading the same bytes from a plain file (and, for reference, copying
//    them to another file).
//
// Ratios are ours divided by the baseline's throughput, so 1.00 is as fast.
// Everything happens in a fresh folder under the system's temporary
// directory, with a private registry, removed at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "outside/vss/ComRegistration.h"
#include "outside/vss/VssAdmin.h"
#include "outside/vss/VssErrorInfo.h"
#include "service/vss/DatabaseObjects.h"
#include "service/vss/ItemLookup.h"
#include "service/vss/VssException.h"
#include "testsupport/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using tlvv::bench::Clock;
using tlvv::bench::IsOptimisedBuild;
using tlvv::bench::SecondsSince;
using namespace tlvv;

constexpr size_t kSmallFileSize = 4096;
constexpr size_t kCopyBlock = 1 << 20;

struct SOptions {
    int nFiles = 1000;
    int nCheckins = 10;
    int nLargeMiB = 100;
};

[[noreturn]] void Fail(const std::string& strWhat) {
    vss::SVssErrorInfo info;
    const std::string strDetail = vss::GetVssErrorInfo(info) ? info.strDescription : std::string();
    tlvv::bench::FailWith("vss_bench", strWhat, strDetail);
}

void Check(vss::HRESULT hr, const std::string& strWhat) {
    if (vss::Failed(hr)) {
        Fail(strWhat);
    }
}

std::string RandomBytes(std::mt19937_64& random, size_t nSize) {
    std::string strBytes(nSize, '\0');
    for (size_t i = 0; i < nSize; i += 8) {
        const uint64_t nValue = random();
        std::memcpy(strBytes.data() + i, &nValue, std::min<size_t>(8, nSize - i));
    }
    return strBytes;
}

void WriteWhole(const std::string& strPath, const std::string& strBytes, bool bDurable) {
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, strBytes.data(), strBytes.size()) != static_cast<ssize_t>(strBytes.size()) ||
        (bDurable && ::fsync(fd) != 0)) {
        Fail("cannot write " + strPath);
    }
    ::close(fd);
}

// Reads a file in 1 MiB blocks (and writes it to strTo when given); the bytes read.
uint64_t ReadThrough(const std::string& strFrom, const std::string& strTo) {
    const int fdIn = ::open(strFrom.c_str(), O_RDONLY | O_CLOEXEC);
    // A new file rather than a truncated one: ext4 flushes a truncated file
    // to disk when it is closed, which would charge the baseline for a sync.
    if (!strTo.empty()) {
        ::unlink(strTo.c_str());
    }
    const int fdOut =
        strTo.empty() ? -1 : ::open(strTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fdIn < 0 || (!strTo.empty() && fdOut < 0)) {
        Fail("cannot open " + strFrom);
    }
    std::vector<char> vecBuffer(kCopyBlock);
    uint64_t nTotal = 0;
    for (;;) {
        const ssize_t nRead = ::read(fdIn, vecBuffer.data(), vecBuffer.size());
        if (nRead <= 0) {
            break;
        }
        nTotal += static_cast<uint64_t>(nRead);
        if (fdOut >= 0 && ::write(fdOut, vecBuffer.data(), static_cast<size_t>(nRead)) != nRead) {
            Fail("cannot write " + strTo);
        }
    }
    ::close(fdIn);
    if (fdOut >= 0) {
        ::close(fdOut);
    }
    return nTotal;
}

class CBench {
public:
    CBench(const SOptions& options, std::string strRoot)
        : m_options(options), m_strRoot(std::move(strRoot)) {}

    void Run() {
        Check(vss::CreateVssDatabaseFolder(m_strRoot + "/db", "bench", false, &m_strIni), "create database");
        m_pDatabase = CreateDatabaseObject();
        m_pSecond = CreateSecondDatabaseObject();
        if (!m_pDatabase || !m_pSecond) {
            Fail("component creation");
        }
        Check(m_pDatabase->Open(m_strIni, "Admin", "bench"), "open");
        Check(m_pSecond->Open(m_strIni, "Admin", "bench"), "open second");
        m_dbs = SVssDatabases{m_pDatabase.Get(), m_pSecond.Get(), true};
        fs::create_directories(m_strRoot + "/work");
        fs::create_directories(m_strRoot + "/plain");

        AddAndCheckIn();
        GetEveryVersion();
        LargeGet();
    }

private:
    std::string Work(const std::string& strName) const { return m_strRoot + "/work/" + strName; }
    std::string Plain(int nFile, int nVersion) const {
        return m_strRoot + "/plain/f" + std::to_string(nFile) + "_" + std::to_string(nVersion);
    }
    static std::string FileName(int nFile) { return "file" + std::to_string(nFile) + ".dat"; }

    vss::CVssPtr<vss::IVSSItem> Lookup(const std::string& strPath, int32_t nVersion = 0) {
        try {
            vss::CVssPtr<vss::IVSSItem> pItem = LookupItem(m_dbs, strPath, false, nVersion);
            if (!pItem) {
                Fail("lookup " + strPath);
            }
            return pItem;
        } catch (const CVssException& e) {
            Fail("lookup " + strPath + ": " + e.GetDescription());
        }
    }

    void AddAndCheckIn() {
        vss::CVssPtr<vss::IVSSItem> pRoot = Lookup("$/");
        vss::CVssPtr<vss::IVSSItem> pProject;
        Check(pRoot->NewSubproject("Bench", "", pProject.Out()), "new project");

        const Clock::time_point addStart = Clock::now();
        for (int n = 0; n < m_options.nFiles; ++n) {
            const std::string strLocal = Work(FileName(n));
            WriteWhole(strLocal, RandomBytes(m_random, kSmallFileSize), false);
            vss::CVssPtr<vss::IVSSItem> pFile;
            Check(pProject->Add(strLocal, "", vss::kVssFlagBinBinary, pFile.Out()), "add");
        }
        const double dAdd = SecondsSince(addStart);
        std::printf("add      %d files of 4 KiB: %.2f ms a file\n", m_options.nFiles,
                    dAdd * 1000 / m_options.nFiles);

        // The versions' bytes are made beforehand, so neither side pays for them.
        std::vector<std::string> vecVersions;
        for (int v = 0; v < m_options.nCheckins; ++v) {
            vecVersions.push_back(RandomBytes(m_random, kSmallFileSize));
        }
        const Clock::time_point oursStart = Clock::now();
        for (int n = 0; n < m_options.nFiles; ++n) {
            const std::string strPath = "$/Bench/" + FileName(n);
            const std::string strLocal = Work(FileName(n));
            for (int v = 0; v < m_options.nCheckins; ++v) {
                vss::CVssPtr<vss::IVSSItem> pFile = Lookup(strPath);
                Check(pFile->Checkout("", strLocal, vss::kVssFlagGetNo), "check out");
                WriteWhole(strLocal, vecVersions[static_cast<size_t>(v)], false);
                Check(pFile->Checkin("", strLocal, 0), "check in");
            }
        }
        const double dOurs = SecondsSince(oursStart);

        const Clock::time_point plainStart = Clock::now();
        for (int n = 0; n < m_options.nFiles; ++n) {
            for (int v = 0; v < m_options.nCheckins; ++v) {
                const std::string strPath = Plain(n, v + 2);
                WriteWhole(strPath + ".tmp", vecVersions[static_cast<size_t>(v)], true);
                fs::rename(strPath + ".tmp", strPath);
            }
        }
        const double dPlain = SecondsSince(plainStart);
        const double nVersions = static_cast<double>(m_options.nFiles) * m_options.nCheckins;
        std::printf(
            "checkin  %.0f versions ratio %.2f (ours %.2f ms a version, plain write+fsync+rename %.2f ms)\n",
            nVersions, dPlain / dOurs, dOurs * 1000 / nVersions, dPlain * 1000 / nVersions);
        // Version 1's plain file, of the same size (its bytes do not matter).
        for (int n = 0; n < m_options.nFiles; ++n) {
            fs::copy_file(Work(FileName(n)), Plain(n, 1), fs::copy_options::overwrite_existing);
        }
    }

    void GetEveryVersion() {
        const int nVersionsEach = m_options.nCheckins + 1;
        const std::string strOut = Work("got.dat");
        const Clock::time_point oursStart = Clock::now();
        for (int n = 0; n < m_options.nFiles; ++n) {
            const std::string strPath = "$/Bench/" + FileName(n);
            for (int v = 1; v <= nVersionsEach; ++v) {
                std::string strLocal = strOut;
                Check(Lookup(strPath, v)->Get(&strLocal, 0), "get");
            }
        }
        const double dOurs = SecondsSince(oursStart);
        const Clock::time_point plainStart = Clock::now();
        for (int n = 0; n < m_options.nFiles; ++n) {
            for (int v = 1; v <= nVersionsEach; ++v) {
                ReadThrough(Plain(n, v), strOut);
            }
        }
        const double dPlain = SecondsSince(plainStart);
        const double nGets = static_cast<double>(m_options.nFiles) * nVersionsEach;
        std::printf("get      %.0f versions ratio %.2f (ours %.3f ms a version, plain read+write %.3f ms)\n",
                    nGets, dPlain / dOurs, dOurs * 1000 / nGets, dPlain * 1000 / nGets);
    }

    void LargeGet() {
        const uint64_t nBytes = static_cast<uint64_t>(m_options.nLargeMiB) << 20;
        const std::string strSource = m_strRoot + "/plain/large.dat";
        WriteWhole(strSource, RandomBytes(m_random, nBytes), false);
        vss::CVssPtr<vss::IVSSItem> pProject = Lookup("$/Bench");
        vss::CVssPtr<vss::IVSSItem> pFile;
        Check(pProject->Add(strSource, "", vss::kVssFlagBinBinary, pFile.Out()), "add large");

        const std::string strOut = Work("large.dat");
        const Clock::time_point oursStart = Clock::now();
        std::string strLocal = strOut;
        Check(Lookup("$/Bench/large.dat")->Get(&strLocal, 0), "get large");
        const double dOurs = SecondsSince(oursStart);
        if (fs::file_size(strOut) != nBytes) {
            Fail("large get gave the wrong size");
        }

        const Clock::time_point readStart = Clock::now();
        if (ReadThrough(strSource, "") != nBytes) {
            Fail("short read");
        }
        const double dRead = SecondsSince(readStart);
        const Clock::time_point copyStart = Clock::now();
        ReadThrough(strSource, m_strRoot + "/plain/large-copy.dat");
        const double dCopy = SecondsSince(copyStart);
        const double dMB = static_cast<double>(nBytes) / 1e6;
        std::printf(
            "get      %d MiB ratio %.2f (ours %.0f MB/s, plain read %.0f MB/s; plain copy %.0f MB/s)\n",
            m_options.nLargeMiB, dRead / dOurs, dMB / dOurs, dMB / dRead, dMB / dCopy);
    }

    SOptions m_options;
    std::string m_strRoot;
    std::string m_strIni;
    std::mt19937_64 m_random{20240305};
    vss::CVssPtr<vss::IVSSDatabase> m_pDatabase;
    vss::CVssPtr<vss::IVSSDatabaseNewer> m_pSecond;
    SVssDatabases m_dbs;
};

bool ParseOption(const char* pArg, const char* pName, int& nOut) {
    const size_t nLength = std::strlen(pName);
    if (std::strncmp(pArg, pName, nLength) != 0 || pArg[nLength] != '=') {
        return false;
    }
    nOut = std::atoi(pArg + nLength + 1);
    return nOut > 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!ParseOption(argv[i], "--files", options.nFiles) &&
            !ParseOption(argv[i], "--checkins", options.nCheckins) &&
            !ParseOption(argv[i], "--mib", options.nLargeMiB)) {
            std::fprintf(stderr, "usage: vss_bench [--files=N] [--checkins=N] [--mib=N]\n");
            return 2;
        }
    }
    if (std::string(TLVV_BUILD_TYPE) != "Release" && std::string(TLVV_BUILD_TYPE) != "RelWithDebInfo") {
        std::fprintf(stderr, "vss_bench: built as %s; figures from an unoptimised build mean little\n",
                     TLVV_BUILD_TYPE);
    }
    // A private registry with the component installed, newer interface on.
    const auto scratch =
        tlvv::testsupport::CScratchDirectory::InFolder(fs::temp_directory_path(), "vss_bench", true);
    tlvv::vss::RegisterVssInProcessServer();
    if (!tlvv::vss::RegisterVssComponent(true)) {
        std::perror("vss_bench: registry");
        return 1;
    }
    {
        CBench bench(options, scratch.Path());
        bench.Run();
    }
    return 0;
}
