// Shared fixture of the store's tests: a fresh database folder with the
// administrator and two users, and helpers that keep the tests short.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "outside/vss/VssAdmin.h"
#include "outside/vss/VssDatabase.h"
#include "outside/vss/VssErrorInfo.h"
#include "outside/vss/VssErrors.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv::vss::test {

namespace fs = std::filesystem;

// The bytes are read unchanged. A file that cannot be opened yields an empty string.
inline std::string ReadText(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode writes newlines untranslated, and trunc replaces any earlier contents.
inline void WriteText(const std::string& strPath, const std::string& strText) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strText;
}

class VssTest : public ::testing::Test {
protected:
    static constexpr const char* kAdminPassword = "Adm1n!";
    static constexpr const char* kAlicePassword = "alice-pw";
    static constexpr const char* kBobPassword = "bob-pw";

    // Each test starts from a fresh database with multiple check-outs off.
    void SetUp() override { MakeDatabase(false); }

    // Each call makes a new folder (db0, db1, …) and replaces all three connections, so a test can
    // call it again to get a database with multiple check-outs.
    void MakeDatabase(bool bMultipleCheckouts) {
        m_strDbFolder = m_scratch.Path() + "/db" + std::to_string(m_nDatabases++);
        ASSERT_EQ(CreateVssDatabaseFolder(m_strDbFolder, kAdminPassword, bMultipleCheckouts, &m_strIni),
                  S_OK);
        ASSERT_EQ(AdminAddUser(m_strIni, "alice", kAlicePassword, false), S_OK);
        ASSERT_EQ(AdminAddUser(m_strIni, "bob", kBobPassword, false), S_OK);
        m_pAdmin = Open("Admin", kAdminPassword);
        m_pAlice = Open("alice", kAlicePassword);
        m_pBob = Open("bob", kBobPassword);
    }

    // The connection is returned even when opening fails; the failure is recorded along with the
    // error description.
    CVssPtr<IVSSDatabase> Open(const std::string& strUser, const std::string& strPassword,
                               bool bNewer = true) {
        CVssPtr<IVSSDatabase> pDb = CreateVssDatabase(bNewer);
        EXPECT_TRUE(pDb);
        const HRESULT hr = pDb->Open(m_strIni, strUser, strPassword);
        EXPECT_EQ(hr, S_OK) << LastError();
        return pDb;
    }

    // The description the last failing member left.
    static std::string LastError() {
        SVssErrorInfo info;
        // Reads the current thread's error information, which VssInvoke clears at the start of
        // every member.
        return GetVssErrorInfo(info) ? info.strDescription : std::string("(none)");
    }

    static CVssPtr<IVSSItem> Item(IVSSDatabase* pDb, const std::string& strSpec, bool bDeleted = false) {
        CVssPtr<IVSSItem> pItem;
        // The bool is passed as a VssBool, so true crosses the interface as -1.
        const HRESULT hr = pDb->get_VSSItem(strSpec, bDeleted ? kVssTrue : kVssFalse, pItem.Out());
        EXPECT_EQ(hr, S_OK) << strSpec << ": " << LastError();
        return pItem;
    }

    // A local file with the given contents in the scratch folder.
    std::string LocalFile(const std::string& strName, const std::string& strText) {
        const std::string strPath = Local(strName);
        // Creates parent folders so that names with subfolders, such as "add/x.txt", can be
        // written.
        fs::create_directories(fs::path(strPath).parent_path());
        WriteText(strPath, strText);
        return strPath;
    }
    // Every local file lives under work/ in the scratch folder, apart from the database folders.
    std::string Local(const std::string& strName) const { return m_scratch.Path() + "/work/" + strName; }

    CVssPtr<IVSSItem> NewProject(IVSSDatabase* pDb, const std::string& strParent,
                                 const std::string& strName) {
        CVssPtr<IVSSItem> pProject;
        EXPECT_EQ(Item(pDb, strParent)->NewSubproject(strName, "", pProject.Out()), S_OK) << LastError();
        return pProject;
    }

    CVssPtr<IVSSItem> AddFile(IVSSDatabase* pDb, const std::string& strProject, const std::string& strName,
                              const std::string& strText, int32_t iFlags = 0) {
        CVssPtr<IVSSItem> pFile;
        // Contents are staged as work/add/<name>, so a later add of the same name overwrites the
        // staged copy.
        const std::string strLocal = LocalFile("add/" + strName, strText);
        EXPECT_EQ(Item(pDb, strProject)->Add(strLocal, "added", iFlags, pFile.Out()), S_OK) << LastError();
        return pFile;
    }

    // Checks a file out and in with new contents; the resulting version.
    int32_t CheckInText(IVSSDatabase* pDb, const std::string& strSpec, const std::string& strText) {
        CVssPtr<IVSSItem> pFile = Item(pDb, strSpec);
        // Only the last part of the spec is used, so the same file name in different projects
        // shares one local path.
        const std::string strLocal = LocalFile("ci/" + fs::path(strSpec).filename().string(), strText);
        // kVssFlagGetNo checks the file out without writing it. The text is then written again, so
        // the local file holds the new contents whatever the check out did.
        EXPECT_EQ(pFile->Checkout("", strLocal, kVssFlagGetNo), S_OK) << LastError();
        WriteText(strLocal, strText);
        EXPECT_EQ(pFile->Checkin("", strLocal, 0), S_OK) << LastError();
        int32_t nVersion = 0;
        // Returns the item's version number after the check in.
        EXPECT_EQ(pFile->get_VersionNumber(&nVersion), S_OK);
        return nVersion;
    }

    std::string GetText(IVSSItem* pItem, int32_t iFlags = 0) {
        // Every get writes to the same work/get/out.txt, so each call overwrites the last.
        std::string strLocal = Local("get/out.txt");
        fs::create_directories(fs::path(strLocal).parent_path());
        EXPECT_EQ(pItem->Get(&strLocal, iFlags), S_OK) << LastError();
        return ReadText(strLocal);
    }

    static int32_t VersionOf(IVSSItem* pItem) {
        int32_t nVersion = 0;
        EXPECT_EQ(pItem->get_VersionNumber(&nVersion), S_OK) << LastError();
        return nVersion;
    }

    // Newest first: (number, action) of every history entry.
    static std::vector<std::pair<int32_t, std::string>> History(IVSSItem* pItem, int32_t iFlags) {
        std::vector<std::pair<int32_t, std::string>> vecEntries;
        CVssPtr<IVSSVersions> pVersions;
        EXPECT_EQ(pItem->get_Versions(iFlags, pVersions.Out()), S_OK) << LastError();
        CVssPtr<IVssEnumVersions> pEnum;
        EXPECT_EQ(pVersions->_NewEnum(pEnum.Out()), S_OK);
        CVssPtr<IVSSVersion> pVersion;
        // Out() releases the previous version before each Next. The loop ends on any result but
        // S_OK, such as S_FALSE at the end.
        while (pEnum->Next(pVersion.Out()) == S_OK) {
            int32_t nNumber = 0;
            std::string strAction;
            pVersion->get_VersionNumber(&nNumber);
            pVersion->get_Action(&strAction);
            vecEntries.emplace_back(nNumber, strAction);
        }
        return vecEntries;
    }

    testsupport::CScratchDirectory m_scratch{"vss"};
    std::string m_strDbFolder;
    std::string m_strIni;
    // Numbers the database folders made by MakeDatabase.
    int m_nDatabases = 0;
    CVssPtr<IVSSDatabase> m_pAdmin;
    CVssPtr<IVSSDatabase> m_pAlice;
    CVssPtr<IVSSDatabase> m_pBob;
};

}  // namespace tlvv::vss::test
