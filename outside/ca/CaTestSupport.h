// Test helpers shared by the certificate-authority and SSL channel tests: a
// scratch directory and whole-file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tlvv {

// A fresh directory under the suite's scratch root, removed with the object.
class CScratchDir {
public:
    CScratchDir() {
        const char* pRoot = std::getenv("TLVV_TEST_TMPDIR");
        const std::string strRoot = pRoot != nullptr && *pRoot != '\0' ? pRoot : "/tmp";
        std::filesystem::create_directories(strRoot);
        std::string strTemplate = strRoot + "/ca_XXXXXX";
        if (::mkdtemp(strTemplate.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        m_strPath = strTemplate;
    }
    ~CScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_strPath, ec);
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    std::string PathOf(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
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
