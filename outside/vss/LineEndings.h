// End-of-line conversion of text files as they are written out: every line
// break ("\r\n", a lone "\r" or a lone "\n") becomes the chosen one. Streams
// in chunks; a "\r" at the end of one chunk is held until the next shows
// whether a "\n" follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tlvv::vss {

enum class EEol { Keep, Cr, Lf, CrLf };

// kVssFlagEolCr / Lf / CrLf of a member's flags; Keep when none is set.
EEol EolFromFlags(int32_t iFlags);

class CEolConverter {
public:
    explicit CEolConverter(EEol eol) : m_eol(eol) {}
    void Convert(std::string_view strChunk, std::string& strOut);
    void Finish(std::string& strOut);

private:
    void Break(std::string& strOut) const;
    EEol m_eol;
    bool m_bPendingCr = false;
};

}  // namespace tlvv::vss
