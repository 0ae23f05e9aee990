// CScratchDirectory: a fresh directory for one test, removed with everything
// in it when the object goes.
//
// It is made under $TLVV_TEST_TMPDIR (ctest sets it to the build tree's
// testtmp/), or under /tmp when that is unset, from a mkdtemp template, so
// tests running in parallel never share one. With bPlatformRoot the
// platform stand-ins' state (registry, named-object locks, service records)
// is pointed into it as well, so a test cannot see another's.
//
// Header only, so every layer's tests can use it without a link dependency.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tlvv::testsupport {

class CScratchDirectory {
public:
    explicit CScratchDirectory(const std::string& strPrefix = "scratch", bool bPlatformRoot = false) {
        const char* pRoot = std::getenv("TLVV_TEST_TMPDIR");
        const std::string strRoot = pRoot != nullptr && *pRoot != '\0' ? pRoot : "/tmp";
        std::error_code error;
        std::filesystem::create_directories(strRoot, error);
        std::string strTemplate = strRoot + "/" + strPrefix + "_XXXXXX";
        if (::mkdtemp(strTemplate.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a scratch directory under " << strRoot;
            return;
        }
        m_strPath = strTemplate;
        if (bPlatformRoot) {
            ::setenv("TLVV_PLATFORM_ROOT", (m_strPath + "/platform").c_str(), 1);
        }
    }
    ~CScratchDirectory() {
        if (!m_strPath.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_strPath, error);
        }
    }
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string PathOf(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};

}  // namespace tlvv::testsupport
