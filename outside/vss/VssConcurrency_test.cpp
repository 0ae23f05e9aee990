// Many writers on one database — threads and processes — and a writer
// killed mid-way: no committed version is lost, none is left half-made, and
// project files end up matching the store.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "outside/vss/ProjectFile.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/VssTestFixture.h"
#include "platform/Process.h"

namespace tlvv::vss::test {
namespace {

// Every test starts with project $/P, made by the administrator.
class ConcurrencyTest : public VssTest {
protected:
    void SetUp() override {
        VssTest::SetUp();
        NewProject(m_pAdmin.Get(), "$/", "P");
    }

    // Each writer and version gets distinct text; for example, ("thread3", 2) gives "thread3
    // version 2\n". This lets ExpectAllVersions tell every stored version apart.
    static std::string Contents(const std::string& strWriter, int nVersion) {
        return strWriter + " version " + std::to_string(nVersion) + "\n";
    }

    // Adds "<writer>.txt" and checks it in nCheckins times through its own
    // database object; the number of failed members.
    int Write(const std::string& strWriter, int nCheckins) {
        // Each writer opens its own database object, so no connection is shared between threads or
        // processes. A failed open counts as one failure.
        CVssPtr<IVSSDatabase> pDb = CreateVssDatabase(true);
        int nFailures = pDb->Open(m_strIni, "alice", kAlicePassword) != S_OK ? 1 : 0;
        const std::string strLocal = Local(strWriter + "/" + strWriter + ".txt");
        fs::create_directories(Local(strWriter));
        WriteText(strLocal, Contents(strWriter, 1));
        CVssPtr<IVSSItem> pProject, pFile;
        nFailures += pDb->get_VSSItem("$/P", kVssFalse, pProject.Out()) != S_OK;
        // If the project lookup failed, the add is skipped and the null pFile keeps the loop from
        // running.
        nFailures += pProject && pProject->Add(strLocal, "", 0, pFile.Out()) != S_OK;
        // Add made version 1 and the loop runs n from 2 to nCheckins + 1. So with 10 check-ins
        // there are 11 versions, which the tests expect.
        for (int n = 2; pFile && n <= nCheckins + 1; ++n) {
            nFailures += pFile->Checkout("", strLocal, kVssFlagGetNo) != S_OK;
            WriteText(strLocal, Contents(strWriter, n));
            nFailures += pFile->Checkin("", strLocal, 0) != S_OK;
        }
        return nFailures;
    }

    // Reads every version 1..nVersions through Bob's session and compares it with the text the
    // writer stored.
    void ExpectAllVersions(const std::string& strWriter, int nVersions) {
        CVssPtr<IVSSItem> pFile = Item(m_pBob.Get(), "$/P/" + strWriter + ".txt");
        ASSERT_TRUE(pFile);
        EXPECT_EQ(VersionOf(pFile.Get()), nVersions) << strWriter;
        for (int n = 1; n <= nVersions; ++n) {
            CVssPtr<IVSSItem> pVersion;
            ASSERT_EQ(pFile->get_Version(CVssVariant::FromInt32(n), pVersion.Out()), S_OK);
            EXPECT_EQ(GetText(pVersion.Get()), Contents(strWriter, n));
        }
    }

    // The children that the project file of $/P lists.
    size_t ProjectFileRecords() {
        std::string strPhys;
        EXPECT_EQ(QueryVss<IVssPhysicalName>(Item(m_pAdmin.Get(), "$/P").Get())->get_PhysicalName(&strPhys),
                  S_OK);
        std::vector<SProjectRecord> vecRecords;
        EXPECT_TRUE(DecodeProjectFile(ProjectFileText(strPhys), vecRecords));
        return vecRecords.size();
    }
    std::string ProjectFilePath(const std::string& strPhys) const {
        // Builds data/<first character of the physical name>/<physical name>.a under the database
        // folder.
        return m_strDbFolder + "/data/" + strPhys.substr(0, 1) + "/" + strPhys + ".a";
    }
    std::string ProjectFileText(const std::string& strPhys) const {
        return ReadText(ProjectFilePath(strPhys));
    }
};

TEST_F(ConcurrencyTest, EightThreadsLoseNoVersion) {
    constexpr int kThreads = 8;
    constexpr int kCheckins = 10;
    std::atomic<int> nFailures{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] { nFailures += Write("thread" + std::to_string(t), kCheckins); });
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    EXPECT_EQ(nFailures.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ExpectAllVersions("thread" + std::to_string(t), kCheckins + 1);
    }
    // The project file must list every writer's file once, so concurrent adds did not overwrite
    // each other's record.
    EXPECT_EQ(ProjectFileRecords(), static_cast<size_t>(kThreads));
}

TEST_F(ConcurrencyTest, TwoProcessesLoseNoVersion) {
    constexpr int kCheckins = 10;
    std::vector<pid_t> vecChildren;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reports through its exit status; _exit leaves the process without running
            // the parent's exit handlers a second time.
            _exit(Write("process" + std::to_string(p), kCheckins) == 0 ? 0 : 1);
        }
        vecChildren.push_back(pid);
    }
    for (const pid_t pid : vecChildren) {
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    for (int p = 0; p < 2; ++p) {
        ExpectAllVersions("process" + std::to_string(p), kCheckins + 1);
    }
    EXPECT_EQ(ProjectFileRecords(), 2u);
}

TEST_F(ConcurrencyTest, KilledWriterLeavesWholeVersionsOnly) {
    // Large versions, so that the kill often lands inside a check in.
    auto contents = [](int nVersion) {
        // Each version is 300,000 copies of one letter followed by its number. A version cut off
        // part-way cannot equal what this function produces.
        return std::string(300'000, static_cast<char>('a' + nVersion % 26)) + std::to_string(nVersion);
    };
    const std::string strLocal = LocalFile("killed/k.txt", contents(1));
    CVssPtr<IVSSItem> pProject = Item(m_pAlice.Get(), "$/P");
    CVssPtr<IVSSItem> pAdded;
    ASSERT_EQ(pProject->Add(strLocal, "", 0, pAdded.Out()), S_OK);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens its own connection after the fork instead of using the parent's
        // sessions.
        CVssPtr<IVSSDatabase> pDb = CreateVssDatabase(false);
        CVssPtr<IVSSItem> pFile;
        if (pDb->Open(m_strIni, "alice", kAlicePassword) != S_OK ||
            pDb->get_VSSItem("$/P/k.txt", kVssFalse, pFile.Out()) != S_OK) {
            _exit(1);
        }
        // The loop never ends on its own: the child stops only when killed or by exits 1 to 3,
        // which the WIFSIGNALED check reports.
        for (int n = 2;; ++n) {
            if (pFile->Checkout("", strLocal, kVssFlagGetNo) != S_OK) {
                _exit(2);
            }
            WriteText(strLocal, contents(n));
            if (pFile->Checkin("", strLocal, 0) != S_OK) {
                _exit(3);
            }
        }
    }
    // Let the writer make a few versions, then kill it wherever it is.
    CVssPtr<IVSSItem> pWatched = Item(m_pBob.Get(), "$/P/k.txt");
    int nStatus = 0;
    // Polls every 5 ms until six versions exist or the child has already exited.
    while (VersionOf(pWatched.Get()) < 6 && waitpid(pid, &nStatus, WNOHANG) == 0) {
        platform::SleepMilliseconds(5);
    }
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(nStatus)) << "the writer stopped by itself with " << WEXITSTATUS(nStatus);

    CVssPtr<IVSSDatabase> pAfter = Open("bob", kBobPassword);
    {
        // SQLite's integrity_check returns the single row "ok" for an undamaged file.
        CSqliteDb db(m_strDbFolder + "/data/vss.db", false);
        CSqliteStmt check(db, "PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.Text(0), "ok");
    }
    CVssPtr<IVSSItem> pFile = Item(pAfter.Get(), "$/P/k.txt");
    const int32_t nVersions = VersionOf(pFile.Get());
    EXPECT_GE(nVersions, 6);
    // Every version up to the last committed one must be whole.
    for (int n = 1; n <= nVersions; ++n) {
        CVssPtr<IVSSItem> pVersion;
        ASSERT_EQ(pFile->get_Version(CVssVariant::FromInt32(n), pVersion.Out()), S_OK);
        EXPECT_EQ(GetText(pVersion.Get()), contents(n)) << "version " << n;
    }
    // The store still takes work: the writer's check-out can be undone.
    int32_t nCheckedOut = 0;
    ASSERT_EQ(pFile->get_IsCheckedOut(&nCheckedOut), S_OK);
    // The kill can land between check-out and check-in, leaving Alice's check-out. That check-out
    // is undone through her session, since Bob cannot undo it.
    if (nCheckedOut == kVssCheckedOutOther) {
        CVssPtr<IVSSDatabase> pAlice = Open("alice", kAlicePassword);
        EXPECT_EQ(Item(pAlice.Get(), "$/P/k.txt")->UndoCheckout("", kVssFlagDelNo), S_OK);
    }
    // A further check-in yields version nVersions + 1, so the store still accepts writes.
    EXPECT_EQ(CheckInText(pAfter.Get(), "$/P/k.txt", contents(nVersions + 1)), nVersions + 1);
}

TEST_F(ConcurrencyTest, StaleProjectFileIsRewritten) {
    AddFile(m_pAdmin.Get(), "$/P", "a.txt", "a");
    AddFile(m_pAdmin.Get(), "$/P", "b.txt", "b");
    std::string strPhys;
    ASSERT_EQ(QueryVss<IVssPhysicalName>(Item(m_pAdmin.Get(), "$/P").Get())->get_PhysicalName(&strPhys),
              S_OK);
    const std::string strGood = ProjectFileText(strPhys);
    // Two files give exactly two fixed-size records.
    ASSERT_EQ(strGood.size(), 2 * kProjectRecordSize);

    // A writer that died between its commit and the project file leaves the
    // old file and its mark; the next open brings the file up to date.
    WriteText(ProjectFilePath(strPhys), "stale");
    {
        CSqliteDb db(m_strDbFolder + "/data/vss.db", false);
        // A dirty_projects row marks the project file as needing rewriting.
        CSqliteStmt(db, "INSERT INTO dirty_projects(physname, generation) VALUES(?, 7)")
            .Bind(1, strPhys)
            .Run();
    }
    // Opening a session is enough to bring the marked project file back to the good text.
    Open("bob", kBobPassword);
    EXPECT_EQ(ProjectFileText(strPhys), strGood);

    // Damage without a mark is for the administrator's rewrite.
    fs::remove(ProjectFilePath(strPhys));
    // With no mark present, only the administrator's full rewrite restores the removed file.
    ASSERT_EQ(AdminRewriteProjectFiles(m_strIni), S_OK);
    EXPECT_EQ(ProjectFileText(strPhys), strGood);
}

}  // namespace
}  // namespace tlvv::vss::test
