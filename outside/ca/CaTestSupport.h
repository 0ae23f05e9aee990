// Test helpers shared by the certificate-authority and SSL channel tests: a
// scratch directory and whole-file helpers.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/ScratchDirectory.h"

namespace tlvv {

// The shared scratch directory (testsupport/ScratchDirectory.h) under the
// certificate tests' name.
class CScratchDir : public testsupport::CScratchDirectory {
public:
    CScratchDir() : CScratchDirectory("ca") {}
};

inline std::string ReadWholeFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& strPath, const std::string& strContent) {
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strContent;
}

// What the manager stores: an identifier line, CRLF, then the certificate.
inline void PrefixIdentifierLine(const std::string& strFrom, const std::string& strTo) {
    WriteWholeFile(strTo, "0F5C2A1E-7B3D-4C9A-8E21-3D4B5A6C7D8E\r\n" + ReadWholeFile(strFrom));
}

}  // namespace tlvv
