/*
 * Builds an X509_NAME from a subject record, one attribute per non-empty field in the table's
 * order, and converts a stored attribute back to single-byte text. Each field is first added as
 * given. When the library refuses it, and the field may be cut and is longer than the attribute's
 * maximum, it is added once more, cut to that maximum. NameAttributeText asks the library for
 * UTF-8 and narrows each code point to one byte.
 */
#include "outside/ca/SubjectName.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <array>
#include <cstdint>

namespace tlvv {
namespace {

struct SFieldAttribute {
    ESubjectField field;
    int nNid;
    bool bMayCut;
};

// The order here fixes the attribute order in the name; bMayCut is false only for the country.
constexpr std::array<SFieldAttribute, kSubjectFieldCount> kAttributes = {{
    {ESubjectField::kCountry, NID_countryName, false},
    {ESubjectField::kProvince, NID_stateOrProvinceName, true},
    {ESubjectField::kCity, NID_localityName, true},
    {ESubjectField::kGroup, NID_organizationName, true},
    {ESubjectField::kDepartment, NID_organizationalUnitName, true},
    {ESubjectField::kName, NID_commonName, true},
    {ESubjectField::kEmail, NID_pkcs9_emailAddress, true},
    {ESubjectField::kDescription, NID_description, true},
}};

bool AddAttribute(X509_NAME* pName, int nNid, const std::string& strText) {
    // MBSTRING_ASC takes each byte as one Latin-1 character. The library picks a string type the
    // attribute allows and refuses characters or lengths that this type or the attribute's limits
    // reject.
    return X509_NAME_add_entry_by_NID(pName, nNid, MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>(strText.data()),
                                      static_cast<int>(strText.size()), -1, 0) == 1;
}

// Appends the code points of UTF-8 text as Latin-1; false on broken UTF-8.
bool AppendUtf8AsLatin1(const unsigned char* pText, int nLength, std::string& strOut) {
    int nIndex = 0;
    while (nIndex < nLength) {
        const unsigned char nLead = pText[nIndex];
        int nFollow = 0;
        uint32_t nCodePoint = 0;
        if (nLead < 0x80) {
            nCodePoint = nLead;
        } else if ((nLead & 0xE0) == 0xC0) {
            nFollow = 1;
            nCodePoint = nLead & 0x1F;
        } else if ((nLead & 0xF0) == 0xE0) {
            nFollow = 2;
            nCodePoint = nLead & 0x0F;
        } else if ((nLead & 0xF8) == 0xF0) {
            nFollow = 3;
            nCodePoint = nLead & 0x07;
        } else {
            return false;
        }
        // Rejects a sequence whose continuation bytes would run past the end of the text.
        if (nFollow > nLength - nIndex - 1) {
            return false;
        }
        for (int nNext = 1; nNext <= nFollow; ++nNext) {
            const unsigned char nByte = pText[nIndex + nNext];
            if ((nByte & 0xC0) != 0x80) {
                return false;
            }
            nCodePoint = (nCodePoint << 6) | (nByte & 0x3F);
        }
        // Example: bytes C3 BC give (0x03 << 6) | 0x3C = 0xFC, which is kept as one byte; bytes E2
        // 82 AC give 0x20AC, which becomes '?'.
        strOut += nCodePoint <= 0xFF ? static_cast<char>(nCodePoint) : '?';
        nIndex += 1 + nFollow;
    }
    return true;
}

}  // namespace

X509NamePtr SubjectNameFromRecord(const SSubjectRecord& record) {
    X509NamePtr pName(X509_NAME_new());
    if (!pName) {
        return nullptr;
    }
    for (const SFieldAttribute& attribute : kAttributes) {
        const std::string strText = record.Get(attribute.field);
        if (strText.empty() || AddAttribute(pName.get(), attribute.nNid, strText)) {
            continue;
        }
        const ASN1_STRING_TABLE* pLimits = ASN1_STRING_TABLE_get(attribute.nNid);
        // maxsize counts characters, and each record byte is one Latin-1 character, so cutting
        // bytes matches it. Example: a 128-byte name against a 64-character common-name limit is
        // retried with its first 64 bytes. A field that is refused for its content, or for being
        // too short, is left out.
        if (attribute.bMayCut && pLimits != nullptr && pLimits->maxsize > 0 &&
            strText.size() > static_cast<std::size_t>(pLimits->maxsize)) {
            AddAttribute(pName.get(), attribute.nNid,
                         strText.substr(0, static_cast<std::size_t>(pLimits->maxsize)));
        }
    }
    // Refused attributes leave their reasons behind; they are handled.
    ERR_clear_error();
    return pName;
}

std::string NameAttributeText(const X509_NAME* pName, int nNid) {
    // Starting from -1 finds the first entry with the NID; any later entries with the same NID are
    // ignored.
    const int nIndex = X509_NAME_get_index_by_NID(pName, nNid, -1);
    if (nIndex < 0) {
        return {};
    }
    const ASN1_STRING* pData = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(pName, nIndex));
    unsigned char* pUtf8 = nullptr;
    // Converts any string type into newly allocated UTF-8, which is freed below with OPENSSL_free
    // whether or not decoding succeeds.
    const int nLength = ASN1_STRING_to_UTF8(&pUtf8, pData);
    if (nLength < 0) {
        ERR_clear_error();
        return {};
    }
    std::string strText;
    const bool bDecoded = AppendUtf8AsLatin1(pUtf8, nLength, strText);
    OPENSSL_free(pUtf8);
    return bDecoded ? strText : std::string();
}

}  // namespace tlvv
