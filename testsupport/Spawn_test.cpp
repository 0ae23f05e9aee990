#include "testsupport/Spawn.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/ScratchDirectory.h"

namespace tlvv::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Only a hang takes this long; the short limits below are the ones tested.
constexpr auto kHang = std::chrono::seconds(30);

TEST(RunProgramTest, ExitCodeAndOutputsComeBackApart) {
    const SRunResult run = RunProgram({"sh", "-c", "echo out; echo err >&2; exit 7"});
    EXPECT_TRUE(run.bStarted);
    EXPECT_FALSE(run.bTimedOut);
    EXPECT_EQ(run.nExitCode, 7);
    EXPECT_EQ(run.nSignal, 0);
    EXPECT_EQ(run.strOut, "out\n");
    EXPECT_EQ(run.strErr, "err\n");

    SSpawnOptions merged;
    merged.bStderrToStdout = true;
    const SRunResult both = RunProgram({"sh", "-c", "echo one; echo two >&2; echo three"}, merged);
    EXPECT_EQ(both.strOut, "one\ntwo\nthree\n") << both;
    EXPECT_EQ(both.strErr, "");
}

TEST(RunProgramTest, ProgramThatCannotStartIsReported) {
    const SRunResult run = RunProgram({"/nonexistent/program"});
    EXPECT_FALSE(run.bStarted);
    EXPECT_EQ(run.nExitCode, -1);
}

// More input than a pipe holds, through a child that writes as much back:
// feeding and collecting must go on together or both sides block.
TEST(RunProgramTest, LargeInputPassesThroughWithoutDeadlock) {
    SSpawnOptions options;
    for (int i = 0; options.strStdin.size() < (1u << 20); ++i) {
        options.strStdin += "line " + std::to_string(i) + "\n";
    }
    const SRunResult run = RunProgram({"cat"}, options);
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_EQ(run.strOut, options.strStdin);
}

// A child that exits without reading its input must not raise SIGPIPE in
// the test (which would end it).
TEST(RunProgramTest, ChildThatIgnoresItsInputDoesNotEndTheTest) {
    SSpawnOptions options;
    options.strStdin.assign(1u << 20, 'x');
    const SRunResult run = RunProgram({"true"}, options);
    EXPECT_EQ(run.nExitCode, 0);
}

TEST(RunProgramTest, EnvironmentAndWorkingFolderAreTheChilds) {
    const CScratchDirectory scratch("spawn");
    SSpawnOptions options;
    options.vecEnvironment = {"TLVV_SPAWN_PROBE=given", "HOME=/nowhere"};
    options.strWorkingDirectory = scratch.Path();
    const SRunResult run = RunProgram({"sh", "-c", "echo \"$TLVV_SPAWN_PROBE $HOME\"; pwd"}, options);
    EXPECT_EQ(run.strOut, "given /nowhere\n" + scratch.Path() + "\n") << run;
}

// Field 6 of /proc/<pid>/stat is the session: a session of its own is one
// led by the child itself.
TEST(RunProgramTest, ChildLeadsASessionOfItsOwn) {
    const SRunResult run = RunProgram({"sh", "-c", "echo $$; cut -d' ' -f6 /proc/$$/stat"});
    std::istringstream lines(run.strOut);
    std::string strPid;
    std::string strSession;
    ASSERT_TRUE(std::getline(lines, strPid) && std::getline(lines, strSession)) << run;
    EXPECT_EQ(strSession, strPid);

    SSpawnOptions shared;
    shared.bOwnSession = false;
    const SRunResult ours = RunProgram({"sh", "-c", "cut -d' ' -f6 /proc/$$/stat"}, shared);
    EXPECT_EQ(ours.strOut, std::to_string(::getsid(0)) + "\n");
}

bool ProcessGone(const std::string& strPid) {
    std::ifstream stat("/proc/" + strPid + "/stat");
    std::string strSkip;
    std::string strState;
    // A zombie nobody reaps (in a container without an init) is gone too.
    return !(stat >> strSkip >> strSkip >> strState) || strState == "Z";
}

// The limit kills the child with everything it started, and says so.
TEST(RunProgramTest, TimeLimitKillsTheWholeGroup) {
    const auto start = Clock::now();
    const SRunResult run = RunProgram({"sh", "-c", "sleep 60 & echo $!; wait"}, {}, 300);
    EXPECT_LT(Clock::now() - start, kHang);
    EXPECT_TRUE(run.bTimedOut);
    EXPECT_EQ(run.nExitCode, -1);
    EXPECT_EQ(run.nSignal, SIGKILL);
    ASSERT_FALSE(run.strOut.empty());
    const std::string strGrandchild = run.strOut.substr(0, run.strOut.find('\n'));
    const auto deadline = Clock::now() + kHang;
    while (!ProcessGone(strGrandchild) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ProcessGone(strGrandchild));
}

// Lines come as they are written, CRLF or LF, and the child can be stopped
// with a signal this process ignores.
TEST(ChildProcessTest, LinesAndSignalsWhileRunning) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    CChildProcess child;
    const bool bStarted = child.Start({"sh", "-c", "printf 'first\\r\\nsecond\\n'; exec sleep 60"});
    ::sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(bStarted);

    std::string strLine;
    ASSERT_TRUE(child.ReadStdoutLine(strLine));
    EXPECT_EQ(strLine, "first");
    ASSERT_TRUE(child.ReadStdoutLine(strLine));
    EXPECT_EQ(strLine, "second");
    EXPECT_FALSE(child.ReadStdoutLine(strLine, 50)) << "nothing more while it sleeps";
    EXPECT_FALSE(child.WaitForExit(50));
    EXPECT_TRUE(child.Running());

    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.WaitForExit());
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.TermSignal(), SIGTERM);
    EXPECT_EQ(child.ExitCode(), -1);
    EXPECT_EQ(child.ShellExitCode(), 128 + SIGTERM);
}

}  // namespace
}  // namespace tlvv::testsupport
