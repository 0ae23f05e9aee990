/*
 * Table-driven checks of MergeLines with the labels "mine" and "theirs". Each case gives base,
 * ours and theirs, the conflict count and the exact text expected, and its name is printed with
 * any failed check. A second test merges 20000-line texts with scattered edits, checking that size
 * alone neither exhausts the diff budget nor causes conflicts.
 */
#include "outside/vss/LineMerge.h"

#include <gtest/gtest.h>

#include <string>

namespace tlvv::vss {
namespace {

struct SMergeCase {
    const char* pszName;
    const char* pszBase;
    const char* pszOurs;
    const char* pszTheirs;
    size_t nConflicts;
    const char* pszResult;
};

// In "line breaks differ only" the lines compare by content, so only theirs' "A" differs. That
// line keeps its "\r\n", while the rest come from ours with "\n". In "changes touching each other"
// no base line is kept by both sides at once, so the whole text forms one conflicting region.
const SMergeCase kCases[] = {
    {"edits apart", "1\n2\n3\n4\n5\n", "one\n2\n3\n4\n5\n", "1\n2\n3\n4\nfive\n", 0, "one\n2\n3\n4\nfive\n"},
    {"same edit on both sides", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", 0, "a\nB\nc\n"},
    {"only theirs changed", "a\nb\n", "a\nb\n", "a\nb\nc\n", 0, "a\nb\nc\n"},
    {"insertions at both ends", "m\n", "top\nm\n", "m\nend\n", 0, "top\nm\nend\n"},
    {"deletion beside an edit", "a\nb\nc\nd\n", "a\nc\nd\n", "a\nb\nc\nD\n", 0, "a\nc\nD\n"},
    {"line breaks differ only", "a\r\nb\r\nc\r\n", "a\nb\nc\nd\n", "A\r\nb\r\nc\r\n", 0, "A\r\nb\nc\nd\n"},
    {"empty base", "", "x\n", "x\n", 0, "x\n"},
    {"last line without a break", "a\nm\nb", "a\nm\nB", "A\nm\nb", 0, "A\nm\nB"},
    {"changes touching each other", "a\nb\n", "a\nB\n", "A\nb\n", 1,
     "<<<<<<< mine\na\nB\n=======\nA\nb\n>>>>>>> theirs\n"},
    {"same line changed apart", "a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n", 1,
     "a\n<<<<<<< mine\nours\n=======\ntheirs\n>>>>>>> theirs\nc\n"},
    {"both appended differently", "a\n", "a\nx", "a\ny\n", 1,
     "a\n<<<<<<< mine\nx\n=======\ny\n>>>>>>> theirs\n"},
    {"delete against edit", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", 1,
     "a\n<<<<<<< mine\n=======\nB\n>>>>>>> theirs\nc\n"},
};

TEST(LineMergeTest, MergesOrMarksConflicts) {
    for (const SMergeCase& c : kCases) {
        const SMergeResult result = MergeLines(c.pszBase, c.pszOurs, c.pszTheirs, "mine", "theirs");
        EXPECT_TRUE(result.bMerged) << c.pszName;
        EXPECT_EQ(result.nConflicts, c.nConflicts) << c.pszName;
        EXPECT_EQ(result.strText, c.pszResult) << c.pszName;
    }
}

TEST(LineMergeTest, LargeFilesWithScatteredEditsMerge) {
    std::string strBase, strOurs, strTheirs, strExpected;
    for (int i = 0; i < 20000; ++i) {
        const std::string strLine = "line " + std::to_string(i) + "\n";
        strBase += strLine;
        // Ours changes lines ending in 07 and theirs lines ending in 57: 200 edits per side, each
        // 50 lines from the other side's, so none conflict.
        const bool bOurs = i % 100 == 7;
        const bool bTheirs = i % 100 == 57;
        strOurs += bOurs ? "ours " + strLine : strLine;
        strTheirs += bTheirs ? "theirs " + strLine : strLine;
        strExpected += bOurs ? "ours " + strLine : bTheirs ? "theirs " + strLine : strLine;
    }
    const SMergeResult result = MergeLines(strBase, strOurs, strTheirs, "a", "b");
    ASSERT_TRUE(result.bMerged);
    EXPECT_EQ(result.nConflicts, 0u);
    EXPECT_EQ(result.strText, strExpected);
}

}  // namespace
}  // namespace tlvv::vss
