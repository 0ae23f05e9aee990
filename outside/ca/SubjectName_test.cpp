/*
 * Checks SubjectNameFromRecord against the text the library stores: cutting to attribute limits,
 * leaving out what an attribute cannot hold, and the attribute order. Also checks that
 * NameAttributeText narrows UTF-8 back to single bytes. Stored reads entries with
 * X509_NAME_get_text_by_NID, which returns their UTF-8 bytes.
 */
#include "outside/ca/SubjectName.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>

#include <string>
#include <vector>

namespace tlvv {
namespace {

constexpr const char* kAbsent = "<absent>";

// The attribute as stored (UTF-8), or kAbsent.
std::string Stored(const X509_NAME* pName, int nNid) {
    char szText[512] = {};
    const int nLength = X509_NAME_get_text_by_NID(pName, nNid, szText, sizeof szText);
    return nLength < 0 ? kAbsent : std::string(szText, static_cast<std::size_t>(nLength));
}

TEST(SubjectNameTest, SlotsFilledToTheBrimAreReadWithinTheirBoundsAndFitToTheirAttributes) {
    // No field has a terminator: each runs into the next slot.
    SSubjectRecord record;
    const std::vector<std::pair<ESubjectField, char>> fill = {
        {ESubjectField::kCountry, 'a'}, {ESubjectField::kProvince, 'b'},    {ESubjectField::kCity, 'c'},
        {ESubjectField::kGroup, 'd'},   {ESubjectField::kDepartment, 'e'},  {ESubjectField::kName, 'f'},
        {ESubjectField::kEmail, 'g'},   {ESubjectField::kDescription, 'h'},
    };
    for (const auto& [field, cLetter] : fill) {
        // Writes five bytes more than each slot holds. Set must cut the text, and Get must stop at
        // the slot's end even though the next slot's letters follow with no zero between them.
        record.Set(field, std::string(SubjectSlot(field).nSize + 5, cLetter));
        EXPECT_EQ(record.Get(field), std::string(SubjectSlot(field).nSize, cLetter));
    }
    X509NamePtr pName = SubjectNameFromRecord(record);
    ASSERT_TRUE(pName);
    // A cut country would name another country, so it is left out; the
    // others are cut to what their attribute allows.
    const std::vector<std::pair<int, std::string>> expected = {
        {NID_countryName, kAbsent},
        {NID_stateOrProvinceName, std::string(10, 'b')},
        {NID_localityName, std::string(20, 'c')},
        {NID_organizationName, std::string(64, 'd')},
        {NID_organizationalUnitName, std::string(64, 'e')},
        {NID_commonName, std::string(64, 'f')},
        {NID_pkcs9_emailAddress, std::string(128, 'g')},
        {NID_description, std::string(262, 'h')},
    };
    for (const auto& [nNid, strText] : expected) {
        EXPECT_EQ(Stored(pName.get(), nNid), strText) << OBJ_nid2sn(nNid);
    }
    // Attribute order: C (left out), ST, L, O, OU, CN, emailAddress, description.
    ASSERT_EQ(X509_NAME_entry_count(pName.get()), 7);
    const int arrOrder[] = {
        NID_stateOrProvinceName, NID_localityName,       NID_organizationName, NID_organizationalUnitName,
        NID_commonName,          NID_pkcs9_emailAddress, NID_description};
    for (int nIndex = 0; nIndex < 7; ++nIndex) {
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(pName.get(), nIndex))),
                  arrOrder[nIndex]);
    }
}

TEST(SubjectNameTest, FieldsTheAttributeCannotHoldAreLeftOut) {
    struct SCase {
        ESubjectField field;
        std::string strText;
        int nNid;
        std::string strStored;
    };
    // "USA" is too long but may not be cut. "U" is too short, and "U$" holds a character the
    // country attribute refuses, so neither is cut and all three are left out. The e-mail
    // attribute cannot hold the non-ASCII byte, while the common name stores it as two UTF-8
    // bytes.
    const std::vector<SCase> cases = {
        {ESubjectField::kCountry, "US", NID_countryName, "US"},
        {ESubjectField::kCountry, "USA", NID_countryName, kAbsent},
        {ESubjectField::kCountry, "U", NID_countryName, kAbsent},
        {ESubjectField::kCountry, "U$", NID_countryName, kAbsent},
        {ESubjectField::kEmail, "jos\xe9@example.com", NID_pkcs9_emailAddress, kAbsent},
        {ESubjectField::kName, "Jos\xe9", NID_commonName, "Jos\xc3\xa9"},
        {ESubjectField::kName, "", NID_commonName, kAbsent},
    };
    for (const SCase& testCase : cases) {
        SCOPED_TRACE(testCase.strText);
        SSubjectRecord record;
        record.Set(testCase.field, testCase.strText);
        X509NamePtr pName = SubjectNameFromRecord(record);
        ASSERT_TRUE(pName);
        EXPECT_EQ(Stored(pName.get(), testCase.nNid), testCase.strStored);
        // An entry count of 0 or 1 shows that no other field added an attribute.
        EXPECT_EQ(X509_NAME_entry_count(pName.get()), testCase.strStored == kAbsent ? 0 : 1);
    }
}

TEST(SubjectNameTest, AttributeTextComesBackAsLatin1) {
    struct SCase {
        const char* pUtf8;
        const char* pLatin1;
    };
    const std::vector<SCase> cases = {
        {"plain", "plain"},
        {"M\xc3\xbcnchen", "M\xfcnchen"},
        {"5 \xe2\x82\xac", "5 ?"},          // beyond Latin-1
        {"\xf0\x9f\x94\x91 key", "? key"},  // four-byte sequence
    };
    for (const SCase& testCase : cases) {
        SCOPED_TRACE(testCase.pLatin1);
        X509NamePtr pName(X509_NAME_new());
        // A length of -1 lets the library take the length from the terminator. The entry is built
        // straight from UTF-8, so decoding is tested apart from SubjectNameFromRecord.
        ASSERT_EQ(
            X509_NAME_add_entry_by_NID(pName.get(), NID_commonName, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(testCase.pUtf8), -1, -1, 0),
            1);
        EXPECT_EQ(NameAttributeText(pName.get(), NID_commonName), testCase.pLatin1);
    }
    X509NamePtr pEmpty(X509_NAME_new());
    // A name with no common name gives empty text.
    EXPECT_EQ(NameAttributeText(pEmpty.get(), NID_commonName), "");
}

}  // namespace
}  // namespace tlvv
