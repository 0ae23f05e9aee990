// CBufferZipper: packs a message body into a single-entry zip archive and
// back, for the message buffers.
//
// The work goes through two temporary files in the zipper's directory
// ("sp<tag><process>_<thread>_<n>.tmp", n counting up from 1 in each
// zipper), so bodies are packed by the same routines, and in the same
// format, as zipped file transfers. The names are easy to guess, so each
// file is created new and for the owner alone (CTLVFile::modeCreateNew): a
// name that exists, a planted link included, is skipped for the next one
// and left alone. Both files are removed on every path. A stopping server
// cancels a long run.
//
// Owned by one message buffer; used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlvv {

// Bodies below this size are not worth packing, unless configured otherwise.
constexpr uint32_t kDefaultMinimumZipSize = 1024;

class CBufferZipper {
public:
    // Enabled, minimum kDefaultMinimumZipSize, directory "temp" beside the
    // executable.
    CBufferZipper();

    // A minimum of 0 means kDefaultMinimumZipSize. A non-empty directory
    // replaces the current one, trimmed of white space and trailing '/'.
    void Configure(bool bEnabled, uint32_t nMinimumSize, const std::string& strDirectory);

    bool IsEnabled() const { return m_bEnabled; }
    uint32_t GetMinimumSize() const { return m_nMinimumSize; }
    const std::string& GetDirectory() const { return m_strDirectory; }

    // The archive of the body; nothing when the body is below the minimum
    // or packing failed for any reason (the caller then sends it plain).
    std::optional<std::vector<uint8_t>> Compress(const uint8_t* pBody, std::size_t nSize) const;

    // The archive's entry; an entry longer than nMaxOutput fails without
    // being stored beyond that size. On failure nothing, with the error text
    // in strErrorOut.
    std::optional<std::vector<uint8_t>> Decompress(const uint8_t* pBody, std::size_t nSize,
                                                   uint64_t nMaxOutput, std::string& strErrorOut) const;

private:
    // The directory, created if missing; "temp" beside the executable when
    // it cannot be (never the system's shared one). Throws CTLVException
    // when neither can be made.
    std::string UsableDirectory() const;

    bool m_bEnabled = true;
    uint32_t m_nMinimumSize = kDefaultMinimumZipSize;
    std::string m_strDirectory;
    mutable uint32_t m_nTempSequence = 0;  // numbers the temporary files' names
};

}  // namespace tlvv
