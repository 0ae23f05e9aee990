/*
 * Pins the stored forms from StoredSecrets.h to fixed digests and round trips. It also checks
 * CheckName against the whole invalid set and a few allowed characters.
 */
#include "config/StoredSecrets.h"

#include <gtest/gtest.h>

#include "config/NameCheck.h"

namespace tlvv {
namespace {

TEST(StoredSecrets, DigestsAreUpperCaseMd5AndHistoryAddsItsMarker) {
    EXPECT_EQ(DigestText(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(DigestText("abc"), "900150983CD24FB0D6963F7D28E17F72");

    CDigestText streamed;
    streamed.Add("a");
    streamed.Add("bc");
    // Splitting the input across Add calls gives the same digest as one call.
    EXPECT_EQ(streamed.Finish(), DigestText("abc"));

    // The history digest is the plain digest of the password with the marker appended directly, so
    // it differs from the bare password's digest and keeps letter case.
    EXPECT_EQ(HistoryDigest("Secret1!"), DigestText("Secret1!!MD5TLVMD5!"));
    EXPECT_NE(HistoryDigest("Secret1!"), DigestText("Secret1!"));
    EXPECT_NE(HistoryDigest("Secret1!"), HistoryDigest("secret1!"));
}

TEST(StoredSecrets, ManagerPasswordComparesTheFirst32CharactersExactly) {
    const std::string strHeld = DigestText("admin");
    EXPECT_TRUE(ManagerPasswordMatches(strHeld, "admin"));
    // Only the first 32 characters are compared, so text after them is ignored.
    EXPECT_TRUE(ManagerPasswordMatches(strHeld + "trailing", "admin"));
    EXPECT_FALSE(ManagerPasswordMatches(strHeld, "Admin"));
    // The digest compares with its letter case: a lower-case copy is another text.
    std::string strLower = strHeld;
    for (char& c : strLower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_FALSE(ManagerPasswordMatches(strLower, "admin"));
    // 31 characters is below the digest length and never matches, nor does an empty held text.
    EXPECT_FALSE(ManagerPasswordMatches(strHeld.substr(0, 31), "admin"));
    EXPECT_FALSE(ManagerPasswordMatches("", ""));
}

TEST(StoredSecrets, UserKeyIsTwoIndependentBlocksOfUpperCaseHex) {
    const UserKey key = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::string strText = EncipherUserKey(key);
    ASSERT_EQ(strText.size(), 32u);
    EXPECT_EQ(strText.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Each block is enciphered on its own, so equal halves stay equal.
    EXPECT_EQ(strText.substr(0, 16), strText.substr(16));
    EXPECT_NE(strText.substr(0, 16), "0102030405060708");

    UserKey back{};
    ASSERT_TRUE(DecipherUserKey(strText, back));
    EXPECT_EQ(back, key);
}

TEST(StoredSecrets, EmptyKeyTextIsSixteenZeroCipherBytes) {
    UserKey key{};
    ASSERT_TRUE(DecipherUserKey("", key));
    // Deciphering the empty text and enciphering the result gives 32 zero digits, showing that the
    // empty text stood for 16 zero cipher bytes.
    EXPECT_EQ(EncipherUserKey(key), std::string(32, '0'));
}

TEST(StoredSecrets, MalformedKeyTextIsRefusedAndLeavesTheKeyAlone) {
    // The bytes after the third are zero-initialised.
    const std::string strGood = EncipherUserKey(UserKey{9, 9, 9});
    std::string strLower = strGood;
    for (char& c : strLower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The lower-case copy must differ, or the lower-case row would test nothing.
    ASSERT_NE(strLower, strGood);
    const std::string vecBad[] = {
        strGood.substr(0, 31),         // one digit short
        "0",                           // far too short
        strGood.substr(0, 30) + "G0",  // not a digit
        strLower,                      // lower-case digits
        strGood + " x",                // trailing garbage
    };
    for (const std::string& strBad : vecBad) {
        UserKey key{};
        // A fill value that a refusal must not overwrite, since keyOut has to stay untouched.
        key.fill(0xAA);
        EXPECT_FALSE(DecipherUserKey(strBad, key)) << strBad;
        EXPECT_EQ(key[0], 0xAA) << strBad;
    }
}

TEST(NameCheck, TrimsTrailingBlanksAndRefusesTheInvalidSet) {
    std::string strWarning;
    std::string strName = "My Database \t ";
    EXPECT_TRUE(CheckName(strName, strWarning));
    EXPECT_EQ(strName, "My Database");
    EXPECT_EQ(strWarning, "");

    strName = "   ";
    EXPECT_FALSE(CheckName(strName, strWarning));
    EXPECT_EQ(strWarning, "");

    const std::string strExpected =
        "You may have entered some invalid characters. Invalid characters: \"!@$%*()=|\\{}[]/?:;'\"<>\"";
    const std::string strSet = kInvalidNameCharacters;
    // 22 characters, matching the quoted set in the expected warning.
    ASSERT_EQ(strSet.size(), 22u);
    for (const char c : strSet) {
        strName = std::string("db") + c + "x";
        EXPECT_FALSE(CheckName(strName, strWarning)) << c;
        EXPECT_EQ(strWarning, strExpected) << c;
    }
    // None of these characters is in the set, so each name passes.
    for (const char* pAllowed : {"a#b", "a&b", "a-b_c.d", "a b", "a~b", "a,b"}) {
        strName = pAllowed;
        EXPECT_TRUE(CheckName(strName, strWarning)) << pAllowed;
    }
}

}  // namespace
}  // namespace tlvv
