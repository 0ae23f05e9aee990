/*
 * Checks the profile reader and writer against the behaviour the header promises. The tests cover
 * each read case through a parsed document and through a file, the size caps, where writes place
 * sections and keys, refusal of names that cannot read back, round trips, random bytes, and atomic
 * writes under permissions, failures and kills. Every test works on one profile path inside a
 * scratch directory. The ProfileTest fixture writes and reads that path as raw bytes.
 */
#include "platform/Profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "testsupport/ScratchDirectory.h"

namespace tlvv::platform {
namespace {

using namespace std::string_literals;

// Binary streams keep line endings as they are, so the tests see the exact bytes.
class ProfileTest : public ::testing::Test {
protected:
    void WriteText(const std::string& strText) const {
        std::ofstream out(m_strPath, std::ios::binary | std::ios::trunc);
        out << strText;
    }
    std::string ReadText() const {
        std::ifstream in(m_strPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Used to show that no temporary file is left next to the profile.
    std::vector<std::string> DirectoryEntries() const {
        std::vector<std::string> vecNames;
        for (const auto& entry : std::filesystem::directory_iterator(m_strDir)) {
            vecNames.push_back(entry.path().filename().string());
        }
        return vecNames;
    }

    testsupport::CScratchDirectory m_scratch{"profile"};
    // Members initialise in declaration order, so m_scratch exists before its paths are taken.
    const std::string m_strDir = m_scratch.Path();
    const std::string m_strPath = m_scratch.PathOf("tlvvconfigure.ini");
};

// Each case is read twice: from a parsed document and from a file on disk.
TEST_F(ProfileTest, ReadsLikePrivateProfileFunctions) {
    // expected nullopt means the key is absent; the file read must then give "<default>".
    struct SCase {
        const char* pName;
        std::string strText;
        const char* pSection;
        const char* pKey;
        std::optional<std::string> expected;
    };
    const std::string str300(300, 'x');
    const std::string str299(299, 'x');
    // The NUL case needs the s suffix, or the literal would end before "cd". In the last case, 301
    // characters with quotes shrink to 299 and are not cut.
    const SCase cases[] = {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"case-insensitive names", "[General Setting]\r\nServerIP=1.2.3.4\r\n", "GENERAL setting", "serverip",
         "1.2.3.4"},
        {"blanks trimmed", "[S]\n  k \t=  v w \t\r\n", "S", "k", "v w"},
        {"header with blanks and comment, no final newline", "  [ S ]  ; note\nk=v", "S", "k", "v"},
        {"double quotes stripped, inner blanks kept", "[S]\nk=\"  v  \"\n", "S", "k", "  v  "},
        {"single quotes stripped", "[S]\nk='v'\n", "S", "k", "v"},
        {"only one pair of quotes", "[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
        {"unmatched quotes kept", "[S]\nk=\"v'\n", "S", "k", "\"v'"},
        {"lone quote kept", "[S]\nk=\"\n", "S", "k", "\""},
        {"value holding '='", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty value is present", "[S]\nk=\n", "S", "k", ""},
        {"first duplicate key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"first duplicate section wins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "k", "1"},
        {"later duplicate section not searched", "[S]\nk=1\n[s]\nj=3\n", "S", "j", std::nullopt},
        {"missing key", "[S]\nk=v\n", "S", "j", std::nullopt},
        {"missing section", "[S]\nk=v\n", "T", "k", std::nullopt},
        {"key before any section is no key", "k=v\n[S]\n", "S", "k", std::nullopt},
        {"comment is no key", "[S]\n;k=v\n", "S", ";k", std::nullopt},
        {"line without '=' is no key", "[S]\nk\n", "S", "k", std::nullopt},
        {"unclosed header stays in the section before", "[S]\n[T\nk=v\n", "S", "k", "v"},
        {"unclosed header is no section", "[S]\n[T\nk=v\n", "T", "k", std::nullopt},
        {"NUL ends the value", "[S]\nk=ab\0cd\n"s, "S", "k", "ab"},
        {"300 characters cut to 299", "[S]\nk=" + str300 + "\n", "S", "k", str299},
        {"quotes come off before the cut", "[S]\nk=\"" + str299 + "\"\n", "S", "k", str299},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(CProfileDocument::Parse(c.strText).Find(c.pSection, c.pKey), c.expected);
        WriteText(c.strText);
        // The same case through the file path, where absence shows as the default.
        EXPECT_EQ(GetPrivateProfileString(c.pSection, c.pKey, "<default>", m_strPath),
                  c.expected.value_or("<default>"));
    }
}

TEST_F(ProfileTest, MissingFileReadsDefaultCutTo299) {
    const std::string strLong(400, 'd');
    EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", m_strPath), "dflt");
    // A path through a missing directory also reads as absent, and the 400-character default comes
    // back as 299.
    EXPECT_EQ(GetPrivateProfileString("S", "k", strLong, m_strDir + "/no/such/dir.ini"),
              strLong.substr(0, 299));
    CProfileDocument doc;
    ASSERT_TRUE(CProfileDocument::LoadFile(m_strPath, doc));
    EXPECT_TRUE(doc.SectionNames().empty());
    // A directory fails, unlike a missing file.
    EXPECT_FALSE(CProfileDocument::LoadFile(m_strDir, doc));  // a directory is no missing file
    EXPECT_EQ(errno, EISDIR);
}

// A hostile file too large to be a profile is refused, not taken into memory
// at a multiple of its size; a write leaves it alone.
TEST_F(ProfileTest, OversizedFileIsRefused) {
    // The first case is just under the byte cap but hits the line cap exactly. The second is six
    // bytes over the byte cap because of the "[S]\nk=" prefix.
    const std::string cases[] = {std::string(kProfileLinesMax, '\n'),
                                 "[S]\nk=" + std::string(kProfileFileMax, 'x')};
    for (const std::string& strText : cases) {
        WriteText(strText);
        CProfileDocument doc;
        errno = 0;
        EXPECT_FALSE(CProfileDocument::LoadFile(m_strPath, doc));
        EXPECT_EQ(errno, EFBIG);
        EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", m_strPath), "dflt");
        // The write has to read first, so it fails too, and the size check below shows the file
        // untouched.
        EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", m_strPath));
        EXPECT_EQ(std::filesystem::file_size(m_strPath), strText.size());
    }
}

TEST_F(ProfileTest, WritesPlaceAndRemoveLikePrivateProfileFunctions) {
    enum class EOp { Set, RemoveKey, RemoveSection };
    struct SCase {
        const char* pName;
        std::optional<std::string> initial;  // nullopt: no file
        EOp op;
        const char* pSection;
        const char* pKey;
        const char* pValue;
        std::optional<std::string> expected;  // nullopt: still no file
    };
    // A value "x\r\ny\n" turns each break into a space, giving "x  y ". In the mixed case, "[" is
    // an unclosed header kept as text, and "weird]=x" is a key line of A, so b goes after it.
    // Removing A also takes "[a]", each section's blank lines and the comment inside it, but not
    // "; top".
    const SCase cases[] = {
        {"new file", std::nullopt, EOp::Set, "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"new section after a blank line", "[A]\r\na=1\r\n", EOp::Set, "B", "b", "2",
         "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
        {"no second blank line before a new section", "[A]\r\na=1\r\n\r\n", EOp::Set, "B", "b", "2",
         "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key before the section's trailing blank lines", "[A]\r\na=1\r\n\r\n\r\n[B]\r\nb=2\r\n",
         EOp::Set, "a", "c", "3", "[A]\r\na=1\r\nc=3\r\n\r\n\r\n[B]\r\nb=2\r\n"},
        {"existing key replaced in place, spelling kept", "[A]\r\n  Key = old ; x\r\nz=1\r\n", EOp::Set, "a",
         "KEY", "new", "[A]\r\nKey=new\r\nz=1\r\n"},
        {"line breaks in a value become spaces", "[A]\r\n", EOp::Set, "A", "k", "x\r\ny\n",
         "[A]\r\nk=x  y \r\n"},
        {"unrelated lines kept, LF input", "; c\n\njunk line\n[A]\n; note\na=1\n[\nweird]=x\n", EOp::Set, "A",
         "b", "2", "; c\r\n\r\njunk line\r\n[A]\r\n; note\r\na=1\r\n[\r\nweird]=x\r\nb=2\r\n"},
        {"remove key takes every repetition", "[A]\r\nk=1\r\nj=2\r\nK=3\r\n", EOp::RemoveKey, "A", "k",
         nullptr, "[A]\r\nj=2\r\n"},
        {"remove section takes every repetition and its comments",
         "; top\r\n[A]\r\na=1\r\n\r\n[B]\r\n; c\r\nb=2\r\n\r\n[a]\r\nx=1\r\n", EOp::RemoveSection, "A",
         nullptr, nullptr, "; top\r\n[B]\r\n; c\r\nb=2\r\n\r\n"},
        {"removing from no file creates none", std::nullopt, EOp::RemoveKey, "A", "k", nullptr, std::nullopt},
        {"removing what is absent leaves the text", "[A]\nk=1\n", EOp::RemoveSection, "B", nullptr, nullptr,
         "[A]\nk=1\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        // Each case starts without a file, so the no-file cases really have none.
        std::filesystem::remove(m_strPath);
        if (c.initial) {
            WriteText(*c.initial);
        }
        EXPECT_TRUE(WritePrivateProfileString(c.pSection, c.pKey, c.pValue, m_strPath));
        ASSERT_EQ(std::filesystem::exists(m_strPath), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(ReadText(), *c.expected);
        }
    }
    // After every case, only the profile itself is in the directory.
    EXPECT_EQ(DirectoryEntries().size(), 1u);  // no temporary file left behind
}

TEST_F(ProfileTest, NamesThatCannotReadBackAreRefused) {
    const std::string strText = "[A]\r\nk=1\r\n";
    // Each pair breaks one rule of IsStorableSection or IsStorableKey.
    const std::pair<std::string, std::string> cases[] = {
        {"a]b", "k"}, {"a\nb", "k"}, {" A", "k"}, {"A", ""},    {"A", "k=j"},
        {"A", ";k"},  {"A", "[k"},   {"A", "k "}, {"A", "k\r"}, {"A", "k\0"s},
    };
    for (const auto& [strSection, strKey] : cases) {
        SCOPED_TRACE(strSection + "/" + strKey);
        CProfileDocument doc = CProfileDocument::Parse(strText);
        errno = 0;
        EXPECT_FALSE(doc.Set(strSection, strKey, "v"));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(doc.Serialize(), strText);
        // c_str would end the key at the NUL and pass a valid "k", so that case is checked on the
        // document only.
        if (strKey.find('\0') == std::string::npos) {  // a C string cannot carry the NUL
            WriteText(strText);
            EXPECT_FALSE(WritePrivateProfileString(strSection, strKey.c_str(), "v", m_strPath));
            EXPECT_EQ(ReadText(), strText);
        }
    }
}

TEST_F(ProfileTest, DocumentRoundTripsThroughFile) {
    CProfileDocument doc;
    EXPECT_TRUE(doc.Set("Version", "ConfigureVersion", "5.2"));
    EXPECT_TRUE(doc.Set("Users", "UserCount", "2"));
    EXPECT_TRUE(doc.Set("Users", "User0_Name", "alice"));
    EXPECT_TRUE(doc.Set("Databases", "0", "Common"));
    // Other letter case finds the existing key, which keeps its place and its first spelling.
    EXPECT_TRUE(doc.Set("users", "user0_name", "bob"));
    EXPECT_TRUE(doc.Set("Users", "Description", "a \"quoted\" text;with=signs"));
    doc.RemoveKey("USERS", "UserCount");
    ASSERT_TRUE(doc.SaveFile(m_strPath));

    CProfileDocument loaded;
    ASSERT_TRUE(CProfileDocument::LoadFile(m_strPath, loaded));
    // Section names keep the spelling of their first Set.
    EXPECT_EQ(loaded.SectionNames(), (std::vector<std::string>{"Version", "Users", "Databases"}));
    EXPECT_TRUE(loaded.HasSection("DATABASES"));
    EXPECT_EQ(loaded.Get("Users", "User0_Name", ""), "bob");
    EXPECT_EQ(loaded.Find("Users", "UserCount"), std::nullopt);
    // The value neither starts nor ends with a quote, so its quotes stay. Its '=' is safe because
    // the key ends at the first '='.
    EXPECT_EQ(loaded.Get("Users", "Description", ""), "a \"quoted\" text;with=signs");
    EXPECT_EQ(loaded.Serialize(), doc.Serialize());
    EXPECT_EQ(ReadText(), doc.Serialize());
}

// Arbitrary bytes parse without harm, and what a document writes reads back
// to the same document.
TEST_F(ProfileTest, HostileBytesParseAndRewriteStably) {
    // The fixed seed makes every run see the same texts.
    std::mt19937 random(12345);
    // The explicit length keeps the NUL among the 15 characters.
    const std::string strAlphabet("[]=;'\" \t\r\n\0aZ\xff", 15);
    for (int nRound = 0; nRound < 200; ++nRound) {
        std::string strText;
        const size_t nLength = random() % 400;
        for (size_t n = 0; n < nLength; ++n) {
            // One character in four is any byte at all.
            strText += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                         : strAlphabet[random() % strAlphabet.size()];
        }
        CProfileDocument doc = CProfileDocument::Parse(strText);
        const std::string strOnce = doc.Serialize();
        // Serializing is a fixed point: parsing its output and serializing again gives the same
        // text.
        EXPECT_EQ(CProfileDocument::Parse(strOnce).Serialize(), strOnce);
        for (const std::string& strSection : doc.SectionNames()) {
            (void)doc.Find(strSection, "a");
        }
        if (doc.Set("Z", "a", "value")) {
            // A set value must read back through a parse, whatever letter case is used to ask for
            // it.
            EXPECT_EQ(CProfileDocument::Parse(doc.Serialize()).Get("z", "A", ""), "value");
        }
    }
    const std::string strLongLine = "[S]\nk=" + std::string(1 << 20, 'q');  // 1 MiB line, no newline
    // A single very long line still reads back as exactly kProfileReadMax characters.
    EXPECT_EQ(CProfileDocument::Parse(strLongLine).Get("S", "k", "").size(), kProfileReadMax);
}

TEST_F(ProfileTest, AtomicWriteKeepsPermissionsAndRespectsReadOnly) {
    WriteText("old");
    ASSERT_EQ(::chmod(m_strPath.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(m_strPath, "new"));
    EXPECT_EQ(ReadText(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(m_strPath.c_str(), &st), 0);
    // The replacement keeps the 0640 mode of the file it replaced.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_EQ(::chmod(m_strPath.c_str(), 0444), 0);
    errno = 0;
    // A read-only target is refused with EACCES, and its contents stay as they were.
    EXPECT_FALSE(WriteFileAtomically(m_strPath, "newer"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadText(), "new");

    // A link is written through: it stays a link to the replaced file.
    ASSERT_EQ(::chmod(m_strPath.c_str(), 0644), 0);
    const std::string strLink = m_strDir + "/link.ini";
    std::filesystem::create_symlink(m_strPath, strLink);
    // Writing through the link must keep it a link and change the file it points to.
    ASSERT_TRUE(WriteFileAtomically(strLink, "through"));
    EXPECT_TRUE(std::filesystem::is_symlink(strLink));
    EXPECT_EQ(ReadText(), "through");
}

TEST_F(ProfileTest, FailedAtomicWriteLeavesTargetAndNoTemporary) {
    WriteText("old contents");
    // A file-size limit makes the write itself fail after the temporary file
    // exists; the limit is set in a child so that this process keeps its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool bWritten = WriteFileAtomically(m_strPath, std::string(5000, 'n'));
        ::_exit(!bWritten && errno == EFBIG ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(ReadText(), "old contents");
    // The old file is whole and no temporary file remains.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"tlvvconfigure.ini"});

    errno = 0;
    EXPECT_FALSE(WriteFileAtomically(m_strDir + "/missing/x.ini", "x"));
    EXPECT_EQ(errno, ENOENT);
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST_F(ProfileTest, KilledWriterNeverLeavesATornFile) {
    // The two texts differ in length and content, so any mix of them would show.
    const std::string strA = "[A]\r\n" + std::string(40000, 'a') + "\r\n";
    const std::string strB = "[B]\r\n" + std::string(90000, 'b') + "\r\n";
    ASSERT_TRUE(WriteFileAtomically(m_strPath, strA));
    std::mt19937 random(777);
    for (int nKill = 0; nKill < 50; ++nKill) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child alternates the two texts until it is killed.
            for (int n = 0;; ++n) {
                WriteFileAtomically(m_strPath, n % 2 == 0 ? strB : strA);
            }
        }
        ::usleep(static_cast<useconds_t>(random() % 3000));  // a random moment, not a timing check
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        const std::string strNow = ReadText();
        // Whatever moment the kill came at, the file must equal one of the two texts exactly.
        ASSERT_TRUE(strNow == strA || strNow == strB) << "torn file of " << strNow.size() << " bytes";
    }
}

}  // namespace
}  // namespace tlvv::platform
