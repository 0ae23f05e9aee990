// Message frames on loopback and the message zipper, each beside a plain
// baseline measured in the same run:
//
//  - stream: 1 GiB (--mib) in 64 KiB frames from a sending to a receiving
//    socket of ours (both the waiting kind the server uses, made as the
//    server makes them: 32 KiB kernel buffers, TCP_NODELAY), against a plain
//    blocking send / recv loop moving the same frames over sockets with the
//    same options (and, for reference, unframed 64 KiB calls);
//  - zip / unzip: bodies of source-like text through the message zipper
//    (temporary files and the zip routines), against zlib's compress2 and
//    uncompress on the same bytes in memory.
//
// Every figure is the best of --repetitions runs; ratios are ours divided by
// the baseline's throughput, so 1.00 means as fast.
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "testsupport/ScratchDirectory.h"
#include "wire/BufferZipper.h"
#include "wire/Socket.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"

namespace {

using tlvv::SB_OK;
using tlvv::bench::Clock;
using tlvv::bench::IsOptimisedBuild;
using tlvv::bench::SecondsSince;

constexpr std::size_t kFrameBody = 64 * 1024;

struct SOptions {
    uint64_t nStreamBytes = 1024ull * 1024 * 1024;
    int nRepetitions = 3;
};

[[noreturn]] void Fail(const char* pWhat, const std::string& strDetail = "") {
    tlvv::bench::FailWith("frame_bench", pWhat, strDetail);
}

// A loopback connection between two of our sockets, made as the server and
// a client make theirs.
void Connect(tlvv::CBlockingSocket& client, tlvv::CBlockingSocket& accepted) {
    tlvv::CBlockingSocket listener;
    if (listener.Create(false, true, true) != SB_OK || listener.Bind("127.0.0.1", 0) != SB_OK ||
        listener.Listen() != SB_OK) {
        Fail("listen:", listener.LastErrorText());
    }
    if (client.Create(false, false, false) != SB_OK ||
        client.Connect("127.0.0.1", listener.GetLocalPort()) != SB_OK) {
        Fail("connect:", client.LastErrorText());
    }
    int hAccepted = tlvv::kInvalidSocket;
    if (listener.Accept(hAccepted) != SB_OK) {
        Fail("accept:", listener.LastErrorText());
    }
    accepted.Attach(hAccepted);
}

// Seconds to move nBytes in frames of our buffers.
double StreamOurs(uint64_t nBytes) {
    tlvv::CCancelableSocket client;
    tlvv::CCancelableSocket server;
    Connect(client, server);
    const uint64_t nFrames = nBytes / kFrameBody;
    const auto start = Clock::now();
    std::thread sender([&] {
        tlvv::CSocketSendBuffer buffer;
        std::vector<uint8_t> vecBody(kFrameBody, 'x');
        buffer.WriteBytes(vecBody.data(), vecBody.size());
        for (uint64_t n = 0; n < nFrames; ++n) {
            if (buffer.SendMessage(client, true) != SB_OK) {
                Fail("send:", client.LastErrorText());
            }
        }
    });
    tlvv::CSocketRecvBuffer buffer;
    uint64_t nReceived = 0;
    for (uint64_t n = 0; n < nFrames; ++n) {
        if (buffer.ReceiveMessage(server) != SB_OK) {
            Fail("receive:", server.LastErrorText());
        }
        nReceived += buffer.GetSize();
    }
    const double dSeconds = SecondsSince(start);
    sender.join();
    if (nReceived != nFrames * kFrameBody) {
        Fail("stream: bytes lost");
    }
    return dSeconds;
}

// Seconds to move nBytes with plain blocking calls over sockets with the
// same options. Framed, each call moves the same bytes as a frame of ours
// (a 12-byte header and a 64 KiB body, one send, received as header and
// body), which is the fair baseline: the frame size, not a multiple of the
// kernel buffers, costs loopback a good deal by itself. Unframed, 64 KiB
// calls, shown for that reason.
double StreamPlain(uint64_t nBytes, bool bFramed) {
    tlvv::CBlockingSocket client;
    tlvv::CBlockingSocket server;
    Connect(client, server);
    const int hClient = client.GetHandle();
    const int hServer = server.GetHandle();
    const uint64_t nFrames = nBytes / kFrameBody;
    const std::size_t nHeader = bFramed ? 12 : 0;
    const auto start = Clock::now();
    std::thread sender([&] {
        std::vector<char> vecFrame(nHeader + kFrameBody, 'x');
        for (uint64_t n = 0; n < nFrames; ++n) {
            for (std::size_t nSent = 0; nSent < vecFrame.size();) {
                const ssize_t nCount =
                    ::send(hClient, vecFrame.data() + nSent, vecFrame.size() - nSent, MSG_NOSIGNAL);
                if (nCount <= 0) {
                    Fail("plain send failed");
                }
                nSent += static_cast<std::size_t>(nCount);
            }
        }
    });
    std::vector<char> vecBuffer(kFrameBody);
    const auto fnReceive = [&](std::size_t nCount) {
        for (std::size_t nReceived = 0; nReceived < nCount;) {
            const ssize_t nGot = ::recv(hServer, vecBuffer.data() + nReceived, nCount - nReceived, 0);
            if (nGot <= 0) {
                Fail("plain recv failed");
            }
            nReceived += static_cast<std::size_t>(nGot);
        }
    };
    for (uint64_t n = 0; n < nFrames; ++n) {
        if (bFramed) {
            fnReceive(nHeader);
        }
        fnReceive(kFrameBody);
    }
    const double dSeconds = SecondsSince(start);
    sender.join();
    return dSeconds;
}

// Source-like text: indented lines of declarations, calls and comments from
// a small vocabulary, so it packs about as well as real code.
std::vector<uint8_t> SourceText(std::size_t nSize) {
    static const char* const kWords[] = {
        "int",       "const",     "return", "if",        "else",    "for",     "std::string", "nCount",
        "m_strPath", "pBuffer",   "Reset",  "Send",      "Receive", "nResult", "SB_OK",       "auto",
        "while",     "break",     "static", "void",      "bool",    "true",    "false",       "nullptr",
        "uint32_t",  "vecItems",  "size()", "push_back", "m_nSize", "strName", "GetLength",   "throw",
        "CSession",  "m_pSocket", "Read",   "Write",     "nOffset", "case",    "switch",      "default",
    };
    static const char* const kPunctuation[] = {" = ", "(",   ");", " == ", ", ", "->",
                                               "::",  " + ", " {", "}",    "[",  "]"};
    std::mt19937 generator(20240501);
    std::string strText;
    strText.reserve(nSize + 200);
    while (strText.size() < nSize) {
        strText.append(4 * (generator() % 4), ' ');
        if (generator() % 7 == 0) {
            strText += "// ";
        }
        const int nTokens = 3 + static_cast<int>(generator() % 9);
        for (int t = 0; t < nTokens; ++t) {
            strText += kWords[generator() % std::size(kWords)];
            strText += kPunctuation[generator() % std::size(kPunctuation)];
            if (generator() % 5 == 0) {
                strText += std::to_string(generator() % 1000);
            }
        }
        strText += "\n";
    }
    strText.resize(nSize);
    return std::vector<uint8_t>(strText.begin(), strText.end());
}

// Best seconds per call over the repetitions, each timing enough calls to
// process about 32 MiB.
double BestSecondsPerCall(std::size_t nBodySize, int nRepetitions, const std::function<void()>& fnCall) {
    const int nCalls = std::max(1, static_cast<int>((32u << 20) / nBodySize));
    double dBest = 1e300;
    for (int r = 0; r < nRepetitions; ++r) {
        const auto start = Clock::now();
        for (int n = 0; n < nCalls; ++n) {
            fnCall();
        }
        dBest = std::min(dBest, SecondsSince(start) / nCalls);
    }
    return dBest;
}

void ZipComparison(std::size_t nBodySize, int nRepetitions, const std::string& strDirectory) {
    const std::vector<uint8_t> vecBody = SourceText(nBodySize);
    tlvv::CBufferZipper zipper;
    zipper.Configure(true, 0, strDirectory);
    const auto packed = zipper.Compress(vecBody.data(), vecBody.size());
    if (!packed) {
        Fail("zipper: compress failed in", strDirectory);
    }
    std::vector<uint8_t> vecZlib(compressBound(vecBody.size()));
    uLongf nZlibSize = vecZlib.size();
    if (compress2(vecZlib.data(), &nZlibSize, vecBody.data(), vecBody.size(), Z_DEFAULT_COMPRESSION) !=
        Z_OK) {
        Fail("zlib: compress2 failed");
    }
    vecZlib.resize(nZlibSize);

    const double dZipOurs = BestSecondsPerCall(nBodySize, nRepetitions, [&] {
        if (!zipper.Compress(vecBody.data(), vecBody.size())) {
            Fail("zipper: compress failed");
        }
    });
    const double dZipZlib = BestSecondsPerCall(nBodySize, nRepetitions, [&] {
        std::vector<uint8_t> vecOut(compressBound(vecBody.size()));
        uLongf nSize = vecOut.size();
        compress2(vecOut.data(), &nSize, vecBody.data(), vecBody.size(), Z_DEFAULT_COMPRESSION);
    });
    const double dUnzipOurs = BestSecondsPerCall(nBodySize, nRepetitions, [&] {
        std::string strError;
        if (!zipper.Decompress(packed->data(), packed->size(), vecBody.size(), strError)) {
            Fail("zipper: decompress failed:", strError);
        }
    });
    const double dUnzipZlib = BestSecondsPerCall(nBodySize, nRepetitions, [&] {
        std::vector<uint8_t> vecOut(vecBody.size());
        uLongf nSize = vecOut.size();
        uncompress(vecOut.data(), &nSize, vecZlib.data(), vecZlib.size());
    });

    const double dMb = static_cast<double>(nBodySize) / 1e6;
    std::printf("zip   %5zu KiB ratio %.2f (ours %.0f MB/s, zlib %.0f MB/s; packed to %.3f, zlib %.3f)\n",
                nBodySize / 1024, dZipZlib / dZipOurs, dMb / dZipOurs, dMb / dZipZlib,
                static_cast<double>(packed->size()) / nBodySize,
                static_cast<double>(vecZlib.size()) / nBodySize);
    std::printf("unzip %5zu KiB ratio %.2f (ours %.0f MB/s, zlib %.0f MB/s)\n", nBodySize / 1024,
                dUnzipZlib / dUnzipOurs, dMb / dUnzipOurs, dMb / dUnzipZlib);
}

SOptions ParseOptions(int argc, char** argv) {
    SOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view strArg = argv[i];
        if (strArg.starts_with("--mib=")) {
            options.nStreamBytes = std::stoull(std::string(strArg.substr(6))) * 1024 * 1024;
        } else if (strArg.starts_with("--repetitions=")) {
            options.nRepetitions = std::max(1, std::stoi(std::string(strArg.substr(14))));
        } else {
            Fail("usage: frame_bench [--mib=N] [--repetitions=N]; unknown argument", std::string(strArg));
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const SOptions options = ParseOptions(argc, argv);
    if (!IsOptimisedBuild()) {
        std::fprintf(
            stderr,
            "warning: built as \"%s\": the figures mean nothing; configure with -DCMAKE_BUILD_TYPE=Release\n",
            TLVV_BUILD_TYPE);
    }

    // Alternating runs, so that a burst of load elsewhere hits every side.
    double dOurs = 1e300;
    double dFramed = 1e300;
    double dUnframed = 1e300;
    for (int r = 0; r < options.nRepetitions; ++r) {
        dFramed = std::min(dFramed, StreamPlain(options.nStreamBytes, true));
        dOurs = std::min(dOurs, StreamOurs(options.nStreamBytes));
        dUnframed = std::min(dUnframed, StreamPlain(options.nStreamBytes, false));
    }
    const double dMb = static_cast<double>(options.nStreamBytes) / 1e6;
    std::printf(
        "stream %llu MiB in 64 KiB frames ratio %.2f (ours %.0f MB/s, plain send/recv of the same frames "
        "%.0f "
        "MB/s; unframed 64 KiB calls %.0f MB/s)\n",
        static_cast<unsigned long long>(options.nStreamBytes >> 20), dFramed / dOurs, dMb / dOurs,
        dMb / dFramed, dMb / dUnframed);
    std::fflush(stdout);

    const auto scratch =
        tlvv::testsupport::CScratchDirectory::InFolder(std::filesystem::temp_directory_path(), "frame_bench");
    for (const std::size_t nBodySize : {std::size_t{64 * 1024}, std::size_t{1024 * 1024}}) {
        ZipComparison(nBodySize, options.nRepetitions, scratch.Path());
    }
    return 0;
}
