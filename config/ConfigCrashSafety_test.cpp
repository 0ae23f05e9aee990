// Two processes sharing one configuration file, and a saving process killed
// at random moments: a reader must always find one whole version of the file,
// and the next load clears what the killed save left behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestSupport.h"

namespace tlvv {
namespace {

using ConfigCrashSafetyTest = testing::CConfigTest;

constexpr int kUsers = 40;

std::string UserName(int n) {
    return "user" + std::to_string(n);
}

// Version A or B of a model: the server address names the version, and
// every user's description repeats it.
void ApplyVersion(ConfigStore& store, char cVersion) {
    GeneralSettings general = store.GetGeneralSettings();
    general.strServerIP = std::string("version-") + cVersion;
    store.SetGeneralSettings(general);
    std::string strError;
    for (int n = 0; n < kUsers; ++n) {
        const UserEntry user =
            testing::NamedUser(UserName(n), std::string(1, cVersion) + std::to_string(n), 1);
        if (!store.ChangeUser(user.strName, user, strError)) {
            store.AddUser(user, strError);
        }
    }
}

// Empty when the loaded model is exactly version A or B, else what is wrong.
std::string CheckOneVersion(ConfigStore& store) {
    const std::string strServerIP = store.GetGeneralSettings().strServerIP;
    if (strServerIP != "version-A" && strServerIP != "version-B") {
        return "server address \"" + strServerIP + "\"";
    }
    const char cVersion = strServerIP.back();
    const std::vector<UserEntry> vecUsers = store.GetUsers();
    if (vecUsers.size() != kUsers) {
        return std::to_string(vecUsers.size()) + " users";
    }
    for (int n = 0; n < kUsers; ++n) {
        if (vecUsers[n].strDescription != std::string(1, cVersion) + std::to_string(n)) {
            return "user " + std::to_string(n) + " described as \"" + vecUsers[n].strDescription + "\" in " +
                   strServerIP;
        }
    }
    return std::string();
}

// Saves versions B and A in turn, nCount times or (nCount < 0) until killed.
[[noreturn]] void SaveInTurn(const std::string& strPath, int nCount) {
    ConfigStore store(strPath);
    std::string strError;
    if (!store.Load(&strError)) {
        ::_exit(2);
    }
    for (int n = 0; nCount < 0 || n < nCount; ++n) {
        ApplyVersion(store, n % 2 == 0 ? 'B' : 'A');
        if (!store.Save(strError)) {
            ::_exit(3);
        }
    }
    ::_exit(0);
}

// The atomic saves' temporary files of the configuration file that lie in
// its directory.
std::vector<std::string> SaveTempFiles(const std::string& strPath) {
    namespace fs = std::filesystem;
    const std::string strPrefix = "." + fs::path(strPath).filename().string() + ".";
    std::vector<std::string> vecNames;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(strPath).parent_path())) {
        const std::string strName = entry.path().filename().string();
        if (strName.starts_with(strPrefix) && strName.ends_with(".tmp")) {
            vecNames.push_back(strName);
        }
    }
    return vecNames;
}

void WriteVersionA(const std::string& strPath) {
    ConfigStore store(strPath);
    std::string strError;
    ASSERT_TRUE(store.Load(&strError)) << strError;
    ApplyVersion(store, 'A');
    ASSERT_TRUE(store.Save(strError)) << strError;
}

TEST_F(ConfigCrashSafetyTest, ReaderInAnotherProcessNeverSeesATornFile) {
    ASSERT_NO_FATAL_FAILURE(WriteVersionA(m_strPath));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SaveInTurn(m_strPath, 60);
    }

    ConfigStore reader(m_strPath);
    int nLoads = 0;
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, WNOHANG) == 0) {
        std::string strError;
        ASSERT_TRUE(reader.Load(&strError)) << strError;
        const std::string strProblem = CheckOneVersion(reader);
        ASSERT_EQ(strProblem, "") << "after " << nLoads << " loads";
        ++nLoads;
    }
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_GT(nLoads, 0);
}

TEST_F(ConfigCrashSafetyTest, SaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    ASSERT_NO_FATAL_FAILURE(WriteVersionA(m_strPath));
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> delayMicroseconds(0, 30000);
    for (int nRound = 0; nRound < 30; ++nRound) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SaveInTurn(m_strPath, -1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);

        ConfigStore reader(m_strPath);
        std::string strError;
        ASSERT_TRUE(reader.Load(&strError)) << strError;
        ASSERT_EQ(CheckOneVersion(reader), "") << "round " << nRound;
        EXPECT_EQ(SaveTempFiles(m_strPath), std::vector<std::string>()) << "round " << nRound;
    }
}

// What a load removes: temporary files of saves whose process is gone. Those
// of live processes (this one, a running child) and files that only look
// similar stay.
TEST_F(ConfigCrashSafetyTest, LoadRemovesTemporaryFilesOfProcessesThatAreGone) {
    ASSERT_NO_FATAL_FAILURE(WriteVersionA(m_strPath));
    const pid_t nGone = ::fork();
    ASSERT_GE(nGone, 0);
    if (nGone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(nGone, nullptr, 0), nGone);
    const pid_t nLive = ::fork();
    ASSERT_GE(nLive, 0);
    if (nLive == 0) {
        ::pause();
        ::_exit(0);
    }

    const std::string strDirectory = std::filesystem::path(m_strPath).parent_path().string();
    const std::string strName = std::filesystem::path(m_strPath).filename().string();
    const auto Temp = [&](pid_t nProcess, const std::string& strThread) {
        return "." + strName + "." + std::to_string(nProcess) + "." + strThread + ".tmp";
    };
    const std::vector<std::string> vecRemoved = {Temp(nGone, "1"), Temp(nGone, std::to_string(nGone + 1))};
    const std::vector<std::string> vecKept = {
        Temp(::getpid(), "7"),
        Temp(nLive, "7"),
        "." + strName + ".x" + std::to_string(nGone) + ".1.tmp",
        "." + strName + "." + std::to_string(nGone) + ".tmp",
        "." + strName + "." + std::to_string(nGone) + ".1.tmp.bak",
        ".other.ini." + std::to_string(nGone) + ".1.tmp",
    };
    for (const std::string& strFile : vecRemoved) {
        WriteText(strDirectory + "/" + strFile, "left over");
    }
    for (const std::string& strFile : vecKept) {
        WriteText(strDirectory + "/" + strFile, "not ours to remove");
    }

    ConfigStore store(m_strPath);
    LoadInto(store);
    ::kill(nLive, SIGKILL);
    ::waitpid(nLive, nullptr, 0);
    for (const std::string& strFile : vecRemoved) {
        EXPECT_FALSE(std::filesystem::exists(strDirectory + "/" + strFile)) << strFile;
    }
    for (const std::string& strFile : vecKept) {
        EXPECT_TRUE(std::filesystem::exists(strDirectory + "/" + strFile)) << strFile;
    }
    EXPECT_EQ(CheckOneVersion(store), "");
}

}  // namespace
}  // namespace tlvv
