// Throughput of our Blowfish ECB, MD5 and MD4 beside OpenSSL's, on 64 KiB
// buffers, measured in the same run. After the usual Google Benchmark table
// it prints one line per kernel, "<kernel> ratio <r>", where r is our
// throughput divided by OpenSSL's (best run of each), so 1.00 means as fast.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/md4.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/Blowfish.h"
#include "common/Md4.h"
#include "common/Md5.h"

using tlvv::bench::IsOptimisedBuild;

namespace {

// 64 KiB is a multiple of the 8-byte Blowfish block, so the OpenSSL loop covers the buffer
// exactly.
constexpr std::size_t kBufferSize = 64 * 1024;
// Both Blowfish implementations are keyed with these same bytes.
constexpr std::string_view kKey = "7KTqa915rb2M4PXN";

const uint8_t* KeyBytes() {
    return reinterpret_cast<const uint8_t*>(kKey.data());
}

// The fill is deterministic, so every benchmark and every run sees the same bytes. For example, i
// = 2 gives 262, which truncates to 6, and i = 251 gives 32881 + 1 = 32882, which truncates to
// 114.
std::vector<uint8_t> Input() {
    std::vector<uint8_t> vecData(kBufferSize);
    for (std::size_t i = 0; i < vecData.size(); ++i) {
        vecData[i] = static_cast<uint8_t>(i * 131 + i / 251);
    }
    return vecData;
}

// Reports iterations × 65536 bytes, so the table shows bytes per second.
void Finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBufferSize));
}

// Our cipher encrypts the whole buffer in one call, while the OpenSSL side calls once per block.
// The key setup happens outside the loop on both sides.
void BlowfishEcbOurs(benchmark::State& state) {
    const tlvv::CBlowfish bf(KeyBytes(), kKey.size());
    const std::vector<uint8_t> vecIn = Input();
    std::vector<uint8_t> vecOut(kBufferSize);
    for (auto _ : state) {
        bf.Encrypt(vecIn.data(), vecOut.data(), vecIn.size());
        // DoNotOptimize and ClobberMemory keep the writes to vecOut from being dropped as unused.
        benchmark::DoNotOptimize(vecOut.data());
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void Md5Ours(benchmark::State& state) {
    const std::vector<uint8_t> vecIn = Input();
    for (auto _ : state) {
        // Only the returned digest is kept alive, because this call leaves nothing else behind.
        benchmark::DoNotOptimize(tlvv::Md5(vecIn.data(), vecIn.size()));
    }
    Finish(state);
}

void Md4Ours(benchmark::State& state) {
    const std::vector<uint8_t> vecIn = Input();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tlvv::Md4(vecIn.data(), vecIn.size()));
    }
    Finish(state);
}

// OpenSSL 3 marks its low-level Blowfish, MD5 and MD4 calls deprecated; they
// are still the plain kernels, which is what the comparison wants.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

void BlowfishEcbOpenSsl(benchmark::State& state) {
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(kKey.size()), KeyBytes());
    const std::vector<uint8_t> vecIn = Input();
    std::vector<uint8_t> vecOut(kBufferSize);
    for (auto _ : state) {
        // This makes 8192 calls per iteration (65536 / 8), each on a single 8-byte block.
        for (std::size_t o = 0; o < vecIn.size(); o += 8) {
            BF_ecb_encrypt(vecIn.data() + o, vecOut.data() + o, &key, BF_ENCRYPT);
        }
        benchmark::DoNotOptimize(vecOut.data());
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void Md5OpenSsl(benchmark::State& state) {
    const std::vector<uint8_t> vecIn = Input();
    uint8_t arrDigest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5(vecIn.data(), vecIn.size(), arrDigest);
        benchmark::DoNotOptimize(arrDigest);
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void Md4OpenSsl(benchmark::State& state) {
    const std::vector<uint8_t> vecIn = Input();
    uint8_t arrDigest[MD4_DIGEST_LENGTH];
    for (auto _ : state) {
        MD4(vecIn.data(), vecIn.size(), arrDigest);
        benchmark::DoNotOptimize(arrDigest);
        benchmark::ClobberMemory();
    }
    Finish(state);
}

#pragma GCC diagnostic pop

// pszName becomes the prefix of both registered names, "<name>/ours" and "<name>/openssl", which
// is what BestThroughput later looks up.
struct SKernel {
    const char* pszName;
    void (*pfnOurs)(benchmark::State&);
    void (*pfnOpenSsl)(benchmark::State&);
};

// This one table drives both the registration and the summary lines, so a kernel added here
// appears in both.
constexpr SKernel kKernels[] = {
    {"blowfish_ecb", BlowfishEcbOurs, BlowfishEcbOpenSsl},
    {"md5", Md5Ours, Md5OpenSsl},
    {"md4", Md4Ours, Md4OpenSsl},
};

// The console table as usual, while keeping the best CPU time per iteration
// of every benchmark (repetitions included) for the ratios.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& vecRuns) override {
        for (const Run& run : vecRuns) {
            // Aggregate rows such as means and medians have another run_type, and errored runs
            // have no valid time, so both are skipped.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            // Uses CPU time, converted to seconds. For example, 40000 ns / 1e9 = 4e-5 s.
            const double dSeconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto [it, bNew] = m_mapBestSeconds.try_emplace(run.benchmark_name(), dSeconds);
            if (!bNew) {
                it->second = std::min(it->second, dSeconds);
            }
        }
        ConsoleReporter::ReportRuns(vecRuns);
    }

    // Bytes per second of the benchmark's best run, or 0 when it did not run.
    double BestThroughput(const std::string& strName) const {
        const auto it = m_mapBestSeconds.find(strName);
        // Throughput is buffer size divided by the best seconds: 65536 / 4e-5 ≈ 1.64e9 bytes per
        // second.
        return it == m_mapBestSeconds.end() || it->second <= 0 ? 0 : kBufferSize / it->second;
    }

private:
    std::map<std::string, double> m_mapBestSeconds;
};

}  // namespace

int main(int argc, char** argv) {
    for (const SKernel& kernel : kKernels) {
        benchmark::RegisterBenchmark((std::string(kernel.pszName) + "/ours").c_str(), kernel.pfnOurs);
        benchmark::RegisterBenchmark((std::string(kernel.pszName) + "/openssl").c_str(), kernel.pfnOpenSsl);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The run continues even in an unoptimised build; only the warning is printed.
    if (!IsOptimisedBuild()) {
        std::fprintf(stderr,
                     "warning: built as \"%s\": our code is not optimised but OpenSSL is, so the ratios "
                     "mean nothing; configure with -DCMAKE_BUILD_TYPE=Release\n",
                     TLVV_BUILD_TYPE);
    }

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Flushing first keeps the ratio lines below the table.
    std::fflush(stdout);
    std::printf("\nthroughput ratio, ours / OpenSSL (best run of each):\n");
    for (const SKernel& kernel : kKernels) {
        const double dOurs = reporter.BestThroughput(std::string(kernel.pszName) + "/ours");
        const double dOpenSsl = reporter.BestThroughput(std::string(kernel.pszName) + "/openssl");
        // A ratio is printed only when both sides ran. For example, 800 MB/s against 1000 MB/s
        // prints 0.80.
        if (dOurs > 0 && dOpenSsl > 0) {
            std::printf("%s ratio %.2f (ours %.0f MB/s, OpenSSL %.0f MB/s)\n", kernel.pszName,
                        dOurs / dOpenSsl, dOurs / 1e6, dOpenSsl / 1e6);
        }
    }
    benchmark::Shutdown();
    return 0;
}
