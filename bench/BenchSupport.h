// Small pieces every benchmark program needs: timing, failing loudly, and
// knowing whether its figures come from optimised code.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#ifndef TLVV_BUILD_TYPE
#define TLVV_BUILD_TYPE ""
#endif

namespace tlvv::bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints "<program>: <what> <detail>" and ends the benchmark with exit code 1.
[[noreturn]] inline void FailWith(const char* pProgram, const std::string& strWhat,
                                  const std::string& strDetail = "") {
    std::fprintf(stderr, "%s: %s %s\n", pProgram, strWhat.c_str(), strDetail.c_str());
    std::exit(1);
}

// Ratios measured in an unoptimised build say nothing; the benchmarks warn.
inline bool IsOptimisedBuild() {
    const std::string_view strType = TLVV_BUILD_TYPE;
    return strType == "Release" || strType == "RelWithDebInfo" || strType == "MinSizeRel";
}

}  // namespace tlvv::bench
