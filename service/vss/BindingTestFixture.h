// Shared fixture of the binding's tests: a private registry (the platform
// root of the test) with the component registered, a fresh database folder
// with the administrator and user "alice", and the session's database
// objects made through component creation, as the server makes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "outside/vss/ComRegistration.h"
#include "outside/vss/VssAdmin.h"
#include "outside/vss/VssErrorInfo.h"
#include "outside/vss/VssInterfaces.h"
#include "service/vss/DatabaseObjects.h"
#include "service/vss/ItemLookup.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv::test {

namespace fs = std::filesystem;

// Creates missing parent directories and truncates the file, so a second write to the same path,
// as in CheckIn, replaces the content.
inline void WriteFileBytes(const std::string& strPath, const std::string& strBytes) {
    fs::create_directories(fs::path(strPath).parent_path());
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strBytes;
}

// Gives the description of the last VSS error for assertion messages, or a fixed placeholder when
// no error information is available.
inline std::string LastVssError() {
    vss::SVssErrorInfo info;
    return vss::GetVssErrorInfo(info) ? info.strDescription : std::string("(no error information)");
}

// SetUp registers the component, creates the database folder with the administrator password, adds
// alice, and opens two database objects as Admin on the same srcsafe.ini.
class BindingTest : public ::testing::Test {
protected:
    static constexpr const char* kAdminPassword = "Adm1n!";
    static constexpr const char* kAlicePassword = "alice-pw";

    void SetUp() override {
        // Registration has to come before creation, because the database objects are made through
        // component creation by class id.
        vss::RegisterVssInProcessServer();
        ASSERT_TRUE(vss::RegisterVssComponent(true));
        ASSERT_EQ(vss::CreateVssDatabaseFolder(m_scratch.Path() + "/db", kAdminPassword, false, &m_strIni),
                  vss::S_OK);
        ASSERT_EQ(vss::AdminAddUser(m_strIni, "alice", kAlicePassword, false), vss::S_OK);
        m_pDatabase = CreateDatabaseObject();
        ASSERT_TRUE(m_pDatabase);
        ASSERT_EQ(m_pDatabase->Open(m_strIni, "Admin", kAdminPassword), vss::S_OK) << LastVssError();
        m_pSecond = CreateSecondDatabaseObject();
        ASSERT_TRUE(m_pSecond);
        ASSERT_EQ(m_pSecond->Open(m_strIni, "Admin", kAdminPassword), vss::S_OK) << LastVssError();
    }

    // The databases as a session with (bNewer) or without the newer members.
    SVssDatabases Databases(bool bNewer) const {
        // Without the newer members the second pointer is null and the flag is false;
        // Databases(false) gives {database, nullptr, false}.
        return SVssDatabases{m_pDatabase.Get(), bNewer ? m_pSecond.Get() : nullptr, bNewer};
    }

    vss::CVssPtr<vss::IVSSItem> Item(const std::string& strSpec) {
        vss::CVssPtr<vss::IVSSItem> pItem;
        // EXPECT rather than ASSERT: a failed lookup is recorded and the pointer is returned as it
        // is.
        EXPECT_EQ(m_pDatabase->get_VSSItem(strSpec, vss::kVssFalse, pItem.Out()), vss::S_OK)
            << strSpec << ": " << LastVssError();
        return pItem;
    }

    void NewProject(const std::string& strParent, const std::string& strName) {
        vss::CVssPtr<vss::IVSSItem> pProject;
        ASSERT_EQ(Item(strParent)->NewSubproject(strName, "", pProject.Out()), vss::S_OK) << LastVssError();
    }

    void AddFile(const std::string& strProject, const std::string& strName, const std::string& strText) {
        // The source file is written under add/ with the item's name, so adding several files
        // never mixes their contents.
        const std::string strLocal = m_scratch.Path() + "/add/" + strName;
        WriteFileBytes(strLocal, strText);
        vss::CVssPtr<vss::IVSSItem> pFile;
        ASSERT_EQ(Item(strProject)->Add(strLocal, "", 0, pFile.Out()), vss::S_OK) << LastVssError();
    }

    void CheckIn(const std::string& strSpec, const std::string& strText) {
        const std::string strLocal = m_scratch.Path() + "/ci/" + fs::path(strSpec).filename().string();
        WriteFileBytes(strLocal, strText);
        vss::CVssPtr<vss::IVSSItem> pFile = Item(strSpec);
        // After the checkout the local file is written again, so the check-in carries strText
        // whatever the checkout left there.
        ASSERT_EQ(pFile->Checkout("", strLocal, vss::kVssFlagGetNo), vss::S_OK) << LastVssError();
        WriteFileBytes(strLocal, strText);
        ASSERT_EQ(pFile->Checkin("", strLocal, 0), vss::S_OK) << LastVssError();
    }

    static int32_t VersionNumberOf(vss::IVSSItem* pItem) {
        int32_t nVersion = 0;
        // When the query fails the failure is recorded and 0 is returned.
        EXPECT_EQ(pItem->get_VersionNumber(&nVersion), vss::S_OK) << LastVssError();
        return nVersion;
    }

    static std::string SpecOf(vss::IVSSItem* pItem) {
        std::string strSpec;
        EXPECT_EQ(pItem->get_Spec(&strSpec), vss::S_OK) << LastVssError();
        return strSpec;
    }

    // Declared first, so it is destroyed last, after both database objects have been released.
    testsupport::CScratchDirectory m_scratch{"vssbinding", true};
    std::string m_strIni;
    vss::CVssPtr<vss::IVSSDatabase> m_pDatabase;
    // The object that answers the newer interface; Databases passes it only when bNewer is true.
    vss::CVssPtr<vss::IVSSDatabaseNewer> m_pSecond;
};

}  // namespace tlvv::test
