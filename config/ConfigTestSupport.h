// Shared fixture of the store's tests: a scratch directory per test (under
// TLVV_TEST_TMPDIR), its own platform root for the settings mutex, and small
// helpers to write a configuration file and read single keys back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/DirectoryHelpers.h"
#include "config/ConfigStore.h"
#include "platform/AutomationDate.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv::testing {

// Records with only their names (and a few fields) set.
inline UserEntry NamedUser(const std::string& strName, const std::string& strDescription = "",
                           int32_t nActive = 0) {
    UserEntry user;
    user.strName = strName;
    user.strDescription = strDescription;
    user.nActive = nActive;
    return user;
}

inline DatabaseEntry NamedDatabase(const std::string& strAlias) {
    DatabaseEntry database;
    database.strAlias = strAlias;
    return database;
}

inline UserKeyEntry KeyFor(const std::string& strUser, const std::string& strServer) {
    UserKeyEntry entry;
    entry.strUserName = strUser;
    entry.strServerName = strServer;
    return entry;
}

// A date so many minutes before now, as the file spells dates.
inline std::string MinutesAgo(double dMinutes) {
    return platform::DateToText(platform::Now() - dMinutes / (24.0 * 60.0));
}

class CConfigTest : public ::testing::Test {
protected:
    void WriteConfig(const std::string& strText) const { WriteText(m_strPath, strText); }

    static void WriteText(const std::string& strPath, const std::string& strText) {
        std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
        file << strText;
        ASSERT_TRUE(file.good()) << strPath;
    }

    static std::string ReadText(const std::string& strPath) {
        std::ifstream file(strPath, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // A key of the file as the system's profile reader sees it; "<absent>"
    // when the key is not there.
    std::string Key(const std::string& strSection, const std::string& strKey) const {
        return platform::GetPrivateProfileString(strSection, strKey, "<absent>", m_strPath);
    }

    // Loads the fixture's file into store, failing the test if that fails.
    void LoadInto(ConfigStore& store) const {
        std::string strError;
        ASSERT_TRUE(store.Load(&strError)) << strError;
    }

    testsupport::CScratchDirectory m_scratch{"config", true};
    const std::string m_strDir = m_scratch.Path();
    const std::string m_strPath = m_scratch.PathOf("tlvvconfigure.ini");
};

}  // namespace tlvv::testing
