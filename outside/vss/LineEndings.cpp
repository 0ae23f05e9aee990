/*
 * Maps the end-of-line flags to an EEol mode and rewrites CR, LF and CRLF breaks into that one
 * form, chunk by chunk. A trailing CR is held between chunks so a CRLF split across two chunks
 * yields one break. Finish must follow the last chunk to emit a held CR.
 */
#include "outside/vss/LineEndings.h"

#include "outside/vss/VssTypes.h"

namespace tlvv::vss {

EEol EolFromFlags(int32_t iFlags) {
    // Masked flags matching none of the three known values mean Keep.
    switch (iFlags & kVssFlagEolMask) {
        case kVssFlagEolCr:
            return EEol::Cr;
        case kVssFlagEolLf:
            return EEol::Lf;
        case kVssFlagEolCrLf:
            return EEol::CrLf;
        default:
            return EEol::Keep;
    }
}

void CEolConverter::Break(std::string& strOut) const {
    switch (m_eol) {
        case EEol::Cr:
            strOut += '\r';
            break;
        case EEol::Lf:
            strOut += '\n';
            break;
        // Covers CrLf; Keep never gets here because Convert returns early for it.
        default:
            strOut += "\r\n";
            break;
    }
}

void CEolConverter::Convert(std::string_view strChunk, std::string& strOut) {
    if (m_eol == EEol::Keep) {
        strOut.append(strChunk);
        return;
    }
    for (const char c : strChunk) {
        // With Lf, the chunks "a\r" and "\nb" give "a\nb": the held CR becomes one break, and the
        // following "\n" is swallowed.
        if (m_bPendingCr) {
            m_bPendingCr = false;
            Break(strOut);
            if (c == '\n') {
                continue;  // the "\n" of a "\r\n"
            }
        }
        // "\r\r" gives two breaks, since the second CR flushes the first before being held.
        if (c == '\r') {
            m_bPendingCr = true;
        } else if (c == '\n') {
            Break(strOut);
        } else {
            strOut += c;
        }
    }
}

void CEolConverter::Finish(std::string& strOut) {
    if (m_bPendingCr) {
        m_bPendingCr = false;
        Break(strOut);
    }
}

}  // namespace tlvv::vss
