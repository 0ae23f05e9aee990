/*
 * Checks that CTLVFile hands its work to whichever backend is installed. CFakeBackend keeps each
 * file as a string in m_files. It appends a line to m_calls for every open, flush, close and path
 * operation, so a test can compare the exact sequence. CInstalled installs a backend for one scope
 * and puts the previous one back on the way out. The tests cover an open file's reads, writes and
 * seeks, failures passing through unchanged, each path operation, and a file opened before the
 * disk backend is restored staying on the fake.
 */
#include "common/FileBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/ErrorText.h"
#include "common/TLVFile.h"

namespace tlvv {
namespace {

using F = CTLVFile;

// Keeps files as strings and writes down every call it gets.
class CFakeBackend final : public CFileBackend {
public:
    // Works on a reference to the string in the owning backend's map; std::map never moves its
    // elements on insertion, so the reference stays valid as other files are added.
    class CFile final : public COpenFile {
    public:
        CFile(CFakeBackend& backend, std::string& strBytes) : m_backend(backend), m_strBytes(strBytes) {}
        uint32_t Read(void* pBuffer, uint32_t nCount) override {
            // A position at or past the end leaves nothing, so Read returns 0 there and copies no
            // bytes.
            const uint64_t nLeft = m_strBytes.size() > m_nPosition ? m_strBytes.size() - m_nPosition : 0;
            const auto nTaken = static_cast<uint32_t>(std::min<uint64_t>(nCount, nLeft));
            std::memcpy(pBuffer, m_strBytes.data() + m_nPosition, nTaken);
            m_nPosition += nTaken;
            return nTaken;
        }
        void Write(const void* pBuffer, uint32_t nCount) override {
            // Writing past the end first grows the string, filling any gap with zero bytes.
            if (m_strBytes.size() < m_nPosition + nCount) {
                m_strBytes.resize(m_nPosition + nCount);
            }
            std::memcpy(m_strBytes.data() + m_nPosition, pBuffer, nCount);
            m_nPosition += nCount;
        }
        uint64_t Seek(int64_t nOffset, F::ESeekOrigin origin) override {
            // The base is 0, the position or the length, chosen by origin: Seek(-5, end) on the 11
            // bytes of "hello world" gives 11 - 5 = 6.
            const int64_t nBase = origin == F::begin     ? 0
                                  : origin == F::current ? static_cast<int64_t>(m_nPosition)
                                                         : static_cast<int64_t>(m_strBytes.size());
            m_nPosition = static_cast<uint64_t>(nBase + nOffset);
            return m_nPosition;
        }
        uint64_t GetPosition() const override { return m_nPosition; }
        uint64_t GetLength() const override { return m_strBytes.size(); }
        void SetLength(uint64_t nLength) override {
            m_strBytes.resize(nLength);
            m_nPosition = nLength;
        }
        // Only Flush and Close of an open file are recorded; Read, Write, Seek and the length
        // calls are not, which is why the expected call lists hold no entries for them.
        void Flush() override { m_backend.m_calls.push_back("Flush"); }
        void Close() override { m_backend.m_calls.push_back("Close"); }

    private:
        CFakeBackend& m_backend;
        std::string& m_strBytes;
        uint64_t m_nPosition = 0;
    };

    std::unique_ptr<COpenFile> Open(const std::string& strPath, const SFileOpenRequest& request) override {
        m_calls.push_back("Open " + strPath);
        if (strPath == "busy") {
            // The path "busy" stands for a share conflict: the Open is recorded first, then code
            // 110 is thrown in the file layer's form.
            ThrowFileLayerError(kFileErrorSharingViolation, strPath);
        }
        if (request.bTruncate) {
            // operator[] below makes an empty file for a new path, so any open creates it whatever
            // the request says; truncation only changes an existing file.
            m_files[strPath].clear();
        }
        return std::make_unique<CFile>(*this, m_files[strPath]);
    }
    void Remove(const std::string& strPath) override { m_calls.push_back("Remove " + strPath); }
    void Move(const std::string& strFrom, const std::string& strTo) override {
        m_calls.push_back("Move " + strFrom + " " + strTo);
    }
    void Release(const std::string& strPath) override { m_calls.push_back("Release " + strPath); }
    void FlushPath(const std::string& strPath) override { m_calls.push_back("FlushPath " + strPath); }
    uint32_t GetAttributes(const std::string& strPath) override {
        m_calls.push_back("GetAttributes " + strPath);
        // Fixed answers let the path-operation test tell that the value came back through the
        // fake.
        return platform::kAttrHidden;
    }
    void SetAttributes(const std::string& strPath, uint32_t nAttributes) override {
        m_calls.push_back("SetAttributes " + strPath + " " + std::to_string(nAttributes));
    }
    platform::SFileTimes GetTimes(const std::string& strPath) override {
        m_calls.push_back("GetTimes " + strPath);
        return {1, 2, 3};
    }
    void SetTimes(const std::string& strPath, const platform::SFileTimes& times) override {
        // Only the third field, nLastWrite, is recorded, which is what the SetTimes case checks.
        m_calls.push_back("SetTimes " + strPath + " " + std::to_string(times.nLastWrite));
    }

    std::vector<std::string> m_calls;
    std::map<std::string, std::string> m_files;
};

// Installs a backend for one test and puts the previous one back, whatever happens.
class CInstalled {
public:
    // Installing returns the previous backend, which is kept so the destructor can restore it even
    // when the test ends by an exception.
    explicit CInstalled(CFileBackend& backend) : m_pPrevious(InstallFileBackend(&backend)) {}
    ~CInstalled() { InstallFileBackend(m_pPrevious); }
    // A copy would restore the previous backend twice.
    CInstalled(const CInstalled&) = delete;
    CInstalled& operator=(const CInstalled&) = delete;

private:
    CFileBackend* m_pPrevious;
};

// A path that the disk cannot open but the fake would.
const std::string kNowhere = "/nonexistent-folder-of-the-file-backend-test/x.txt";

// Writes 11 bytes, seeks back 5 from the end to position 6, and reads the 5 remaining bytes of a
// 16-byte request. It then cuts the file to 5 bytes, which leaves "hello" in the fake's map.
TEST(FileBackendTest, OpenFilesGoThroughTheInstalledBackend) {
    CFakeBackend fake;
    CInstalled installed(fake);
    EXPECT_EQ(&CurrentFileBackend(), &fake);

    F file;
    file.Open(kNowhere, F::modeCreate | F::modeReadWrite | F::shareExclusive);
    file.Write("hello world", 11);
    EXPECT_EQ(file.Seek(-5, F::end), 6u);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    file.SetLength(5);
    EXPECT_EQ(file.GetLength(), 5u);
    file.Flush();
    file.Close();
    EXPECT_EQ(fake.m_files[kNowhere], "hello");
    EXPECT_EQ(fake.m_calls, (std::vector<std::string>{"Open " + kNowhere, "Flush", "Close"}));

    // A backend's failure reaches the caller as it is, and the file stays closed.
    fake.m_calls.clear();
    try {
        file.Open("busy", F::modeRead | F::shareDenyNone);
        ADD_FAILURE() << "nothing thrown";
    } catch (const CTLVException& e) {
        EXPECT_EQ(e.GetCode(), kFileErrorSharingViolation);
        EXPECT_EQ(e.GetErrorMessage(),
                  FileErrorText(kFileErrorSharingViolation, ETextVariant::B) + " File: busy");
    }
    // A refused open leaves the CTLVFile closed.
    EXPECT_FALSE(file.IsOpen());
    // Flags that are no open at all never reach the backend.
    EXPECT_THROW(file.Open("bad", 0x3 | F::shareDenyNone), CTLVException);
    EXPECT_EQ(fake.m_calls, std::vector<std::string>{"Open busy"});
}

// Each lambda checks any returned value itself; the loop checks that exactly one matching call
// reached the fake.
TEST(FileBackendTest, PathOperationsGoThroughTheInstalledBackend) {
    CFakeBackend fake;
    CInstalled installed(fake);
    const struct {
        std::function<void()> fnCall;
        std::string strExpected;
    } kCases[] = {
        {[] { F::Remove("a"); }, "Remove a"},
        {[] { F::Move("a", "b"); }, "Move a b"},
        {[] { F::Release("a"); }, "Release a"},
        {[] { F::FlushPath("a"); }, "FlushPath a"},
        {[] { EXPECT_EQ(F::GetAttributes("a"), platform::kAttrHidden); }, "GetAttributes a"},
        {[] { F::SetAttributes("a", platform::kAttrReadOnly); }, "SetAttributes a 1"},
        {[] { EXPECT_EQ(F::GetTimes("a").nLastWrite, 3u); }, "GetTimes a"},
        {[] { F::SetTimes("a", {0, 0, 7}); }, "SetTimes a 7"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.strExpected);
        fake.m_calls.clear();
        c.fnCall();
        EXPECT_EQ(fake.m_calls, std::vector<std::string>{c.strExpected});
    }
}

TEST(FileBackendTest, RestoringTheDiskLeavesOpenFilesWithTheirBackend) {
    // Declared before file so that it is destroyed after it: the fake must outlive the file it
    // opened.
    CFakeBackend fake;
    F file;
    {
        CInstalled installed(fake);
        file.Open(kNowhere, F::modeCreate | F::modeWrite | F::shareExclusive);
    }
    EXPECT_EQ(&CurrentFileBackend(), &DiskFileBackend());
    // Confirms that nothing is installed once CInstalled has put the disk back; installing null
    // again leaves it that way.
    EXPECT_EQ(InstallFileBackend(nullptr), nullptr);

    // The disk serves new work now: it has no such folder, where the fake would have made the file.
    F other;
    try {
        other.Open(kNowhere, F::modeCreate | F::modeWrite | F::shareExclusive);
        ADD_FAILURE() << "nothing thrown";
    } catch (const CTLVException& e) {
        // The disk backend reports the missing folder as 101, file not found.
        EXPECT_EQ(e.GetCode(), kFileErrorFileNotFound);
    }
    EXPECT_THROW(F::Remove(kNowhere), CTLVException);

    // The file opened before the switch still writes and closes where it was opened.
    file.Write("x", 1);
    // Close goes to the fake that opened the file, though the disk backend is the current one.
    file.Close();
    EXPECT_EQ(fake.m_files[kNowhere], "x");
    // No second Open appears: the write reused the COpenFile obtained before the switch.
    EXPECT_EQ(fake.m_calls, (std::vector<std::string>{"Open " + kNowhere, "Close"}));
}

}  // namespace
}  // namespace tlvv
