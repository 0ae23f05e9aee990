/*
 * Exercises MakeRoot and GetRootInfo end to end, checking the written files with the library's own
 * parsers rather than with the code under test. The fixture generates one root in SetUpTestSuite,
 * and its tests share it. Each of those tests first asserts s_nResult, so a failed generation
 * shows up in every test instead of as confusing follow-on failures. The MakeRootTest cases make
 * their own roots in fresh scratch directories, for records and arguments the shared root does not
 * cover.
 */
#include "outside/ca/RootCa.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "outside/ca/CaTestSupport.h"
#include "outside/ca/OpenSslPtr.h"

namespace tlvv {
namespace {

constexpr uint32_t kSerial = 0xDEADBEEF;  // above 2^31: must not turn negative
constexpr int kDays = 365;
// Turns kDays into the expected gap between the validity dates: 365 * 86400 = 31,536,000 seconds.
constexpr std::time_t kDaySeconds = 24 * 60 * 60;

// Read with the library directly, not with our own reader.
X509Ptr ReadCertificate(const std::string& strPath) {
    // A file that cannot be opened gives a null BIO and so a null certificate, which the tests
    // catch with ASSERT_TRUE.
    BioPtr pBio(BIO_new_file(strPath.c_str(), "r"));
    return X509Ptr(pBio ? PEM_read_bio_X509(pBio.get(), nullptr, nullptr, nullptr) : nullptr);
}

EvpPkeyPtr ReadKey(const std::string& strPath) {
    BioPtr pBio(BIO_new_file(strPath.c_str(), "r"));
    return EvpPkeyPtr(pBio ? PEM_read_bio_PrivateKey(pBio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The attribute as the certificate holds it (UTF-8); "<absent>" when missing.
std::string Attribute(X509* pCertificate, int nNid) {
    // Reads the first entry with that NID; a negative length means the name has none.
    char szText[512] = {};
    const int nLength =
        X509_NAME_get_text_by_NID(X509_get_subject_name(pCertificate), nNid, szText, sizeof szText);
    return nLength < 0 ? "<absent>" : std::string(szText, static_cast<std::size_t>(nLength));
}

std::time_t TimeOf(const ASN1_TIME* pTime) {
    // ASN1_TIME_to_tm yields UTC fields, so timegm, not mktime, turns them into a time_t without
    // the local zone shifting the result.
    struct tm tmUtc {};
    EXPECT_EQ(ASN1_TIME_to_tm(pTime, &tmUtc), 1);
    return ::timegm(&tmUtc);
}

// One root for the suite: generating the key is the slow part.
class RootCaTest : public ::testing::Test {
protected:
    // Runs once before the first fixture test; key generation dominates the cost, so one key
    // serves the whole suite.
    static void SetUpTestSuite() {
        s_pDir = std::make_unique<CScratchDir>();
        SSubjectRecord record;
        record.Set(ESubjectField::kCountry, "DE");
        record.Set(ESubjectField::kProvince, "Bayern");
        record.Set(ESubjectField::kCity, "M\xfcnchen");  // Latin-1, as the program's text is
        record.Set(ESubjectField::kGroup, "Example Group");
        record.Set(ESubjectField::kDepartment, "Tools");
        record.Set(ESubjectField::kName, "Root CA f\xfcr Tests");
        record.Set(ESubjectField::kEmail, "ca@example.com");
        record.Set(ESubjectField::kDescription, "Signs nothing but itself");
        // An older key file, readable by everyone, must not stay that way.
        WriteWholeFile(KeyPath(), "old key");
        ::chmod(KeyPath().c_str(), 0644);
        // The two readings bracket the call, so the certificate's notBefore must fall between them
        // however long key generation takes.
        s_tBefore = std::time(nullptr);
        // Asking for 1024 bits checks that short requests are raised to kMinRootKeyBits.
        s_nResult = MakeRoot(record, 1024, kSerial, kDays, kRootCertificateVersion, CertPath(), KeyPath());
        s_tAfter = std::time(nullptr);
    }
    static void TearDownTestSuite() { s_pDir.reset(); }

    static std::string CertPath() { return s_pDir->PathOf("root.crt"); }
    static std::string KeyPath() { return s_pDir->PathOf("root.key"); }

    static std::unique_ptr<CScratchDir> s_pDir;
    static int s_nResult;
    static std::time_t s_tBefore;
    static std::time_t s_tAfter;
};

std::unique_ptr<CScratchDir> RootCaTest::s_pDir;
// Not an ERootResult, so if setup never reached MakeRoot, every test's first assertion fails.
int RootCaTest::s_nResult = -1;
std::time_t RootCaTest::s_tBefore = 0;
std::time_t RootCaTest::s_tAfter = 0;

TEST_F(RootCaTest, MakeRootWritesSelfSignedCaThatTheLibraryReadsBack) {
    ASSERT_EQ(s_nResult, kRootOk);
    X509Ptr pCertificate = ReadCertificate(CertPath());
    EvpPkeyPtr pKey = ReadKey(KeyPath());
    ASSERT_TRUE(pCertificate);
    ASSERT_TRUE(pKey);
    X509* pCert = pCertificate.get();

    // The expected values are UTF-8: each single-byte character from the record is stored as its
    // two-byte UTF-8 form.
    const std::vector<std::pair<int, std::string>> expected = {
        {NID_countryName, "DE"},
        {NID_stateOrProvinceName, "Bayern"},
        {NID_localityName, "M\xc3\xbcnchen"},
        {NID_organizationName, "Example Group"},
        {NID_organizationalUnitName, "Tools"},
        {NID_commonName, "Root CA f\xc3\xbcr Tests"},
        {NID_pkcs9_emailAddress, "ca@example.com"},
        {NID_description, "Signs nothing but itself"},
    };
    for (const auto& [nNid, strText] : expected) {
        EXPECT_EQ(Attribute(pCert, nNid), strText) << OBJ_nid2sn(nNid);
    }
    // Equal subject and issuer names mark the certificate as self-issued.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(pCert), X509_get_issuer_name(pCert)), 0);

    uint64_t nSerial = 0;
    // Reading the serial as an unsigned 64-bit value succeeds only when it is non-negative, so
    // this also proves the high bit did not turn it negative.
    ASSERT_EQ(ASN1_INTEGER_get_uint64(&nSerial, X509_get0_serialNumber(pCert)), 1);
    EXPECT_EQ(nSerial, kSerial);

    const std::time_t tNotBefore = TimeOf(X509_get0_notBefore(pCert));
    EXPECT_GE(tNotBefore, s_tBefore);
    EXPECT_LE(tNotBefore, s_tAfter);
    // Both dates are taken from one moment, so the gap is exact to the second.
    EXPECT_EQ(TimeOf(X509_get0_notAfter(pCert)) - tNotBefore, kDays * kDaySeconds);

    EXPECT_EQ(X509_get_version(pCert), X509_VERSION_3);
    EXPECT_EQ(X509_check_ca(pCert), 1);
    // Exact equality also proves that no other key-usage bit is set.
    EXPECT_EQ(X509_get_key_usage(pCert),
              KU_KEY_CERT_SIGN | KU_CRL_SIGN | KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT);
    EXPECT_NE(X509_get0_subject_key_id(pCert), nullptr);
    // Verifying the signature with the certificate's own key proves it is self-signed.
    EXPECT_EQ(X509_verify(pCert, pKey.get()), 1);

    // A 1024-bit request still gets a key that TLS libraries accept.
    EXPECT_EQ(EVP_PKEY_get_bits(pKey.get()), kMinRootKeyBits);
    EXPECT_EQ(X509_check_private_key(pCert, pKey.get()), 1);

    struct stat stKey {};
    ASSERT_EQ(::stat(KeyPath().c_str(), &stKey), 0);
    // The earlier key file was 0644; seeing only owner bits here means the new file did not
    // inherit that mode.
    EXPECT_EQ(stKey.st_mode & 0777, 0600u);
}

TEST_F(RootCaTest, GetRootInfoReadsDatesAndNameWithOrWithoutIdentifierLine) {
    ASSERT_EQ(s_nResult, kRootOk);
    const std::string strPrefixed = s_pDir->PathOf("prefixed.crt");
    PrefixIdentifierLine(CertPath(), strPrefixed);
    // The plain file and the copy with an identifier line ahead of the PEM block must give
    // identical results.
    for (const std::string& strPath : {CertPath(), strPrefixed}) {
        SCOPED_TRACE(strPath);
        char szName[kRootNameSize];
        platform::AutomationDate dNotBefore = 0;
        platform::AutomationDate dNotAfter = 0;
        ASSERT_EQ(GetRootInfo(strPath, szName, sizeof szName, dNotBefore, dNotAfter), kRootOk);
        // The name comes back in the program's single-byte text.
        EXPECT_STREQ(szName, "Root CA f\xfcr Tests");
        // The automation dates are local, so they are compared with the bracketing times converted
        // the same way.
        EXPECT_GE(dNotBefore, platform::TimeToDate(s_tBefore));
        EXPECT_LE(dNotBefore, platform::TimeToDate(s_tAfter));
        EXPECT_GE(dNotAfter, platform::TimeToDate(s_tBefore + kDays * kDaySeconds));
        EXPECT_LE(dNotAfter, platform::TimeToDate(s_tAfter + kDays * kDaySeconds));
    }
}

TEST_F(RootCaTest, GetRootInfoCutsTheNameToTheBuffer) {
    ASSERT_EQ(s_nResult, kRootOk);
    char arrName[8];
    std::memset(arrName, 'x', sizeof arrName);
    platform::AutomationDate dNotBefore = 0;
    platform::AutomationDate dNotAfter = 0;
    // A size of 5 leaves room for 4 bytes and the terminator, giving "Root" with the zero at index
    // 4; index 5 still holding 'x' shows nothing is written past the given size.
    ASSERT_EQ(GetRootInfo(CertPath(), arrName, 5, dNotBefore, dNotAfter), kRootOk);
    EXPECT_STREQ(arrName, "Root");
    EXPECT_EQ(arrName[5], 'x');
    // A null buffer with size 0 only skips the name; the dates are still read.
    EXPECT_EQ(GetRootInfo(CertPath(), nullptr, 0, dNotBefore, dNotAfter), kRootOk);
}

TEST_F(RootCaTest, GetRootInfoRefusesWhatIsNoCertificate) {
    ASSERT_EQ(s_nResult, kRootOk);
    const std::string strCertificate = ReadWholeFile(CertPath());
    struct SCase {
        const char* pName;
        std::string strContent;
    };
    // The last case still holds a whole certificate, so its refusal comes from the size limit
    // alone.
    const std::vector<SCase> cases = {
        {"empty", ""},
        {"plain text", "no certificate in here\r\n"},
        {"private key", ReadWholeFile(KeyPath())},
        {"cut short", strCertificate.substr(0, strCertificate.size() / 2)},
        {"over the size limit", strCertificate + std::string(1024 * 1024, '\n')},
    };
    for (const SCase& testCase : cases) {
        SCOPED_TRACE(testCase.pName);
        const std::string strPath = s_pDir->PathOf("bad.crt");
        WriteWholeFile(strPath, testCase.strContent);
        // The sentinel values show that a failed read leaves every output untouched.
        char szName[kRootNameSize] = "untouched";
        platform::AutomationDate dNotBefore = 1.5;
        platform::AutomationDate dNotAfter = 2.5;
        EXPECT_EQ(GetRootInfo(strPath, szName, sizeof szName, dNotBefore, dNotAfter), kRootUnreadable);
        EXPECT_STREQ(szName, "untouched");
        EXPECT_EQ(dNotBefore, 1.5);
        EXPECT_EQ(dNotAfter, 2.5);
    }
    platform::AutomationDate dDate = 0;
    EXPECT_EQ(GetRootInfo(s_pDir->PathOf("missing.crt"), nullptr, 0, dDate, dDate), kRootUnreadable);
    // An empty file name makes PathOf name the scratch directory itself.
    EXPECT_EQ(GetRootInfo(s_pDir->PathOf(""), nullptr, 0, dDate, dDate), kRootUnreadable);  // a directory
}

// With no common name, the name falls back to the whole subject on one line, and zero days makes
// notAfter equal notBefore.
TEST(MakeRootTest, RecordWithoutNameAndZeroDaysGivesOneLineSubjectExpiringAtOnce) {
    CScratchDir dir;
    SSubjectRecord record;
    record.Set(ESubjectField::kCountry, "US");
    record.Set(ESubjectField::kCity, "Springfield");
    ASSERT_EQ(MakeRoot(record, 2048, 1, 0, kRootCertificateVersion, dir.PathOf("a.crt"), dir.PathOf("a.key")),
              kRootOk);
    char szName[kRootNameSize];
    platform::AutomationDate dNotBefore = 0;
    platform::AutomationDate dNotAfter = 0;
    ASSERT_EQ(GetRootInfo(dir.PathOf("a.crt"), szName, sizeof szName, dNotBefore, dNotAfter), kRootOk);
    EXPECT_STREQ(szName, "/C=US/L=Springfield");
    EXPECT_EQ(dNotAfter, dNotBefore);
}

TEST(MakeRootTest, RefusesBadArgumentsWithoutWritingAnything) {
    CScratchDir dir;
    const std::string strCert = dir.PathOf("r.crt");
    const std::string strKey = dir.PathOf("r.key");
    struct SCase {
        const char* pName;
        int nKeyBits;
        int nDays;
        int nVersion;
        std::string strCert;
        std::string strKey;
        int nExpected;
    };
    // The first six cases fail the argument checks. "end past year 9999" asks for 3,000,000 days,
    // about 8,200 years, which passes those checks but cannot be put into a certificate.
    const std::vector<SCase> cases = {
        {"version 2", 2048, 10, 2, strCert, strKey, kRootBadArgument},
        {"negative validity", 2048, -1, 3, strCert, strKey, kRootBadArgument},
        {"huge key", kMaxRootKeyBits + 1, 10, 3, strCert, strKey, kRootBadArgument},
        {"no certificate path", 2048, 10, 3, "", strKey, kRootBadArgument},
        {"no key path", 2048, 10, 3, strCert, "", kRootBadArgument},
        {"one path for both", 2048, 10, 3, strCert, strCert, kRootBadArgument},
        {"end past year 9999", 2048, 3'000'000, 3, strCert, strKey, kRootCertificateFailed},
        // The key is written first and must not stay without its certificate.
        {"certificate directory missing", 2048, 10, 3, dir.PathOf("none/r.crt"), strKey, kRootWriteFailed},
        {"key directory missing", 2048, 10, 3, strCert, dir.PathOf("none/r.key"), kRootWriteFailed},
    };
    for (const SCase& testCase : cases) {
        SCOPED_TRACE(testCase.pName);
        EXPECT_EQ(MakeRoot(SSubjectRecord{}, testCase.nKeyBits, 7, testCase.nDays, testCase.nVersion,
                           testCase.strCert, testCase.strKey),
                  testCase.nExpected);
        // Both paths are checked after every case, so the key that is written first must be
        // removed again when the certificate cannot be written.
        EXPECT_FALSE(std::filesystem::exists(strCert));
        EXPECT_FALSE(std::filesystem::exists(strKey));
    }
}

}  // namespace
}  // namespace tlvv
