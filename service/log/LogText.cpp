#include "service/log/LogText.h"

namespace tlvv {

namespace {

constexpr const char* kTab = "\t";
constexpr const char* kLineEnd = "\r\n";

}  // namespace

std::string FormatLogTimestamp(platform::AutomationDate date) {
    std::string strText = platform::DateToText(date);
    return strText.empty() ? std::string(kInvalidDateTimeText) : strText;
}

std::string EscapeLogField(const std::string& strField) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string strOut;
    strOut.reserve(strField.size());
    for (char ch : strField) {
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
            strOut += kHexDigits[byte >> 4];
            strOut += kHexDigits[byte & 0x0F];
        }
    }
    return strOut;
}

std::string ComposeStartHeader(const std::string& strTimestamp, const std::string& strTitle,
                               const platform::SHostDescription& host) {
    const std::string strLead = strTimestamp + kTab;
    std::string strBlock;
    strBlock += strLead + strTitle + kLineEnd + kLineEnd;
    strBlock += strLead + "CurrentCulture:" + host.strLanguageName + kLineEnd + kLineEnd;
    strBlock += strLead + "Server Information:" + kLineEnd;
    strBlock += strLead + "Operating System: " + host.strOsName + "  " + host.strEdition + kLineEnd;
    strBlock += strLead + "OS Version: " + host.strVersion + kLineEnd;
    strBlock += strLead + host.strServicePack + kLineEnd;
    strBlock += strLead + "Local  " + std::to_string(host.nLocaleId) + kTab + kLineEnd;
    strBlock += strLead + "OSLanguage 0x" + host.strLanguageCode + kLineEnd + kLineEnd;
    return strBlock;
}

std::string ComposeEventLine(const std::string& strTimestamp, const std::string& strAlias,
                             const std::string& strSubject, const std::string& strAction, bool bSuccess,
                             const std::string& strDescription) {
    std::string strLine = strTimestamp + kTab;
    if (!strAlias.empty()) {
        strLine += "Database: '" + EscapeLogField(strAlias) + "'" + kTab;
    }
    if (!strSubject.empty()) {
        strLine += EscapeLogField(strSubject) + kTab;
    }
    strLine += EscapeLogField(strAction) + kTab;
    if (bSuccess) {
        strLine += std::string("Successful") + kTab;
    } else {
        strLine += std::string("Failed") + kTab;
        strLine += "\"" + EscapeLogField(strDescription) + "\"" + kTab;
    }
    strLine += kLineEnd;
    return strLine;
}

}  // namespace tlvv
