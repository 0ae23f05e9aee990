/*
 * Builds the log's text: the start header, event lines and repeat lines, as TAB-separated fields
 * ending in CRLF. ComposeEventBody cuts the alias and subject with CutLogField, and CutCopiesOf
 * cuts their copies inside a failure description. It then caps the description and escapes each
 * field with EscapeLogField. ComposeLine and ComposeRepeatLine wrap that body with the timestamp
 * and line end. Cuts always precede escaping, so a cut works on raw bytes and never falls inside
 * an escape.
 */
#include "service/log/LogText.h"

namespace tlvv {

namespace {

constexpr const char* kTab = "\t";
constexpr const char* kLineEnd = "\r\n";

// Continuation bytes have the form 10xxxxxx (0x80 to 0xBF). Masking the top two bits with 0xC0 and
// comparing with 0x80 selects exactly these.
bool IsUtf8Continuation(char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
}

// strText with every copy of strValue replaced by its cut form; nothing to do
// for a value short enough to stand as it is.
std::string CutCopiesOf(std::string strText, const std::string& strValue) {
    if (strValue.size() <= kMaxLogFieldBytes) {
        return strText;
    }
    const std::string strCut = CutLogField(strValue);
    // The search resumes just past the inserted cut form, so copies are replaced left to right
    // without overlap and the inserted text is not scanned again.
    for (std::size_t nAt = strText.find(strValue); nAt != std::string::npos;
         nAt = strText.find(strValue, nAt + strCut.size())) {
        strText.replace(nAt, strValue.size(), strCut);
    }
    return strText;
}

}  // namespace

std::string CutLogField(const std::string& strField, std::size_t nMaxBytes) {
    if (strField.size() <= nMaxBytes) {
        return strField;
    }
    // Backing up over at most three continuation bytes drops a character
    // the cut would split; text in another encoding loses at most as much.
    std::size_t nKeep = nMaxBytes;
    // The byte at nKeep is the first one dropped. If it is a continuation byte, its character
    // began before the cut. Example with limit 256: 255 'a', then C3 A9, then "zz". Index 256
    // holds A9, so the loop steps back to 255, which holds C3, and 255 bytes are kept. Three steps
    // cover the longest UTF-8 sequence.
    for (int nBack = 0; nBack < 3 && nKeep > 0 && IsUtf8Continuation(strField[nKeep]); ++nBack) {
        --nKeep;
    }
    // Example: 300 bytes of 0x80 are all continuations. After three steps the byte is still one,
    // so the cut returns to the full 256 bytes.
    if (IsUtf8Continuation(strField[nKeep])) {
        nKeep = nMaxBytes;  // not UTF-8 after all
    }
    // The mark reports the whole field's length, not the dropped count, and it is added beyond
    // nMaxBytes. For example, 257 'a' gives 256 'a' followed by "...[cut, 257 bytes]".
    return strField.substr(0, nKeep) + "...[cut, " + std::to_string(strField.size()) + " bytes]";
}

std::string FormatLogTimestamp(platform::AutomationDate date) {
    std::string strText = platform::DateToText(date);
    // Only an empty conversion result is replaced by the fixed invalid-date text.
    return strText.empty() ? std::string(kInvalidDateTimeText) : strText;
}

std::string EscapeLogField(const std::string& strField) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string strOut;
    strOut.reserve(strField.size());
    for (char ch : strField) {
        // char may be signed, so high bytes are compared as unsigned. Otherwise 0x80 to 0xFF would
        // fall below 0x20 and be escaped. As written they pass unchanged, like all bytes from 0x20
        // up except 0x7F.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte != 0x7F) {
            strOut += ch;
        } else if (ch == '\r') {
            strOut += "\\r";
        } else if (ch == '\n') {
            strOut += "\\n";
        } else if (ch == '\t') {
            strOut += "\\t";
        } else {
            strOut += "\\x";
            // Each half of the byte indexes the hex table: ESC (0x1B) gives "\x1B".
            strOut += kHexDigits[byte >> 4];
            strOut += kHexDigits[byte & 0x0F];
        }
    }
    return strOut;
}

std::string ComposeStartHeader(const std::string& strTimestamp, const std::string& strTitle,
                               const platform::SHostDescription& host) {
    // One lead string for every line, so the whole header carries a single timestamp.
    const std::string strLead = strTimestamp + kTab;
    std::string strBlock;
    strBlock += strLead + strTitle + kLineEnd + kLineEnd;
    strBlock += strLead + "CurrentCulture:" + host.strLanguageName + kLineEnd + kLineEnd;
    strBlock += strLead + "Server Information:" + kLineEnd;
    // Two spaces separate name and edition. With empty facts the line still reads "Operating
    // System:" followed by three spaces.
    strBlock += strLead + "Operating System: " + host.strOsName + "  " + host.strEdition + kLineEnd;
    strBlock += strLead + "OS Version: " + host.strVersion + kLineEnd;
    strBlock += strLead + host.strServicePack + kLineEnd;
    // The locale number is always printed (0 when unknown) and is followed by a TAB before the
    // CRLF.
    strBlock += strLead + "Local  " + std::to_string(host.nLocaleId) + kTab + kLineEnd;
    strBlock += strLead + "OSLanguage 0x" + host.strLanguageCode + kLineEnd + kLineEnd;
    return strBlock;
}

std::string ComposeEventBody(const std::string& strAlias, const std::string& strSubject,
                             const std::string& strAction, bool bSuccess, const std::string& strDescription) {
    std::string strLine;
    // An empty alias drops the whole "Database: '...'" field, its TAB included. An empty subject
    // below does the same.
    if (!strAlias.empty()) {
        strLine += "Database: '" + EscapeLogField(CutLogField(strAlias)) + "'" + kTab;
    }
    if (!strSubject.empty()) {
        strLine += EscapeLogField(CutLogField(strSubject)) + kTab;
    }
    // The action is escaped but not passed through CutLogField.
    strLine += EscapeLogField(strAction) + kTab;
    // On success the description is not used at all.
    if (bSuccess) {
        strLine += std::string("Successful") + kTab;
    } else {
        // The longer value first, so a name that contains the other is
        // still found whole.
        const bool bAliasFirst = strAlias.size() >= strSubject.size();
        std::string strText = CutCopiesOf(strDescription, bAliasFirst ? strAlias : strSubject);
        strText = CutCopiesOf(std::move(strText), bAliasFirst ? strSubject : strAlias);
        strLine += std::string("Failed") + kTab;
        // The 2048-byte cap applies after the copies are cut. Escaping follows, so each control
        // byte may still grow to four characters.
        strLine += "\"" + EscapeLogField(CutLogField(strText, kMaxLogDescriptionBytes)) + "\"" + kTab;
    }
    return strLine;
}

std::string ComposeEventLine(const std::string& strTimestamp, const std::string& strAlias,
                             const std::string& strSubject, const std::string& strAction, bool bSuccess,
                             const std::string& strDescription) {
    // Built from ComposeLine over the body, so a line rebuilt from a stored body matches this one
    // byte for byte.
    return ComposeLine(strTimestamp,
                       ComposeEventBody(strAlias, strSubject, strAction, bSuccess, strDescription));
}

std::string ComposeLine(const std::string& strTimestamp, const std::string& strBody) {
    return strTimestamp + kTab + strBody + kLineEnd;
}

std::string ComposeRepeatLine(const std::string& strTimestamp, const std::string& strBody,
                              uint64_t nRepeats) {
    // The count becomes one more TAB-terminated field after the body's own trailing TAB. Only
    // exactly 1 is singular; 0 would read "0 times".
    return strTimestamp + kTab + strBody + "repeated " + std::to_string(nRepeats) +
           (nRepeats == 1 ? " time" : " times") + kTab + kLineEnd;
}

}  // namespace tlvv
