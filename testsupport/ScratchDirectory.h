// CScratchDirectory: a fresh directory for one test, removed with everything
// in it when the object goes.
//
// It is made under $TLVV_TEST_TMPDIR (ctest sets it to the build tree's
// testtmp/), or under /tmp when that is unset, from a mkdtemp template, so
// tests running in parallel never share one. With bPlatformRoot the
// platform stand-ins' state (registry, named-object locks, service records)
// is pointed into it as well ("<path>/platform"), so a test cannot see
// another's; the previous TLVV_PLATFORM_ROOT comes back when the object goes.
//
// A directory that cannot be made throws std::runtime_error: a test without
// a folder of its own must not run (GoogleTest reports the exception as a
// failure of the test). Removal first gives the owner back every permission
// inside, so tests may leave read-only folders behind.
//
// Header only and without GoogleTest, so every layer's tests and the
// benchmarks can use it without a link dependency. Not thread-safe: the
// platform root is process-wide, so one thread makes and drops these.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tlvv::testsupport {

class CScratchDirectory {
public:
    explicit CScratchDirectory(const std::string& strPrefix = "scratch", bool bPlatformRoot = false)
        : CScratchDirectory(DefaultRoot(), strPrefix, bPlatformRoot) {}
    // A scratch directory in another folder (a second file system, or the
    // system's temporary folder for a benchmark).
    static CScratchDirectory InFolder(const std::string& strFolder, const std::string& strPrefix,
                                      bool bPlatformRoot = false) {
        return CScratchDirectory(strFolder, strPrefix, bPlatformRoot);
    }

    ~CScratchDirectory() {
        if (!m_strPlatformRoot.empty()) {
            if (m_bHadPlatformRoot) {
                ::setenv("TLVV_PLATFORM_ROOT", m_strOldPlatformRoot.c_str(), 1);
            } else {
                ::unsetenv("TLVV_PLATFORM_ROOT");
            }
        }
        std::error_code error;
        if (std::filesystem::remove_all(m_strPath, error) == static_cast<std::uintmax_t>(-1)) {
            GiveOwnerEverything(m_strPath);
            std::filesystem::remove_all(m_strPath, error);
        }
    }
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string PathOf(const std::string& strName) const { return m_strPath + "/" + strName; }
    // The platform root made for this directory; "" without bPlatformRoot.
    const std::string& PlatformRoot() const { return m_strPlatformRoot; }

private:
    CScratchDirectory(const std::string& strRoot, const std::string& strPrefix, bool bPlatformRoot) {
        std::error_code error;
        std::filesystem::create_directories(strRoot, error);
        std::string strTemplate = strRoot + "/" + strPrefix + "_XXXXXX";
        if (::mkdtemp(strTemplate.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch directory under " + strRoot + ": " +
                                     std::strerror(errno));
        }
        m_strPath = strTemplate;
        if (bPlatformRoot) {
            if (const char* pOld = std::getenv("TLVV_PLATFORM_ROOT")) {
                m_strOldPlatformRoot = pOld;
                m_bHadPlatformRoot = true;
            }
            m_strPlatformRoot = PathOf("platform");
            ::setenv("TLVV_PLATFORM_ROOT", m_strPlatformRoot.c_str(), 1);
        }
    }

    static std::string DefaultRoot() {
        const char* pRoot = std::getenv("TLVV_TEST_TMPDIR");
        return pRoot != nullptr && *pRoot != '\0' ? pRoot : "/tmp";
    }

    // Read, write and search for the owner on every folder below, so that a
    // folder a test made read-only can be emptied. Symbolic links are not
    // followed: nothing outside the scratch directory is touched.
    static void GiveOwnerEverything(const std::filesystem::path& folder) {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
        fs::directory_iterator it(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            std::error_code statusError;
            if (it->symlink_status(statusError).type() == fs::file_type::directory) {
                GiveOwnerEverything(it->path());
            }
        }
    }

    std::string m_strPath;
    std::string m_strPlatformRoot;
    std::string m_strOldPlatformRoot;
    bool m_bHadPlatformRoot = false;
};

}  // namespace tlvv::testsupport
