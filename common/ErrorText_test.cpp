/*
 * Checks the error texts and throws: every own code in both variants, including codes outside the
 * table; the layouts ThrowFileError builds with and without a path; how a system message takes a
 * path; and the errno families that OwnCodeForSystemError folds together. System texts come from
 * platform::SystemMessage at run time, so those tests compare against it rather than against fixed
 * strings.
 */
#include "common/ErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/SystemError.h"

namespace tlvv {
namespace {

// One expected row: an own code and its variant-A text; the variant-B text is derived from it in
// the test.
struct SOwnText {
    int32_t nCode;
    const char* pszTextA;
};

// Codes outside the table read as code 1.
constexpr SOwnText kOwnTexts[] = {
    {1, "General error."},
    {2, "Not enough storage is available to process this command."},
    {101, "The system cannot find the file specified."},
    {102, "The system cannot find the path specified."},
    {103, "The system cannot open the file."},
    {104, "Access is denied."},
    {105, "The handle is invalid."},
    {106, "The directory cannot be removed."},
    {107, "Space to store the file waiting to be printed is not available on the server."},
    {108, "The drive cannot locate a specific area or track on the disk."},
    {109, "The system cannot find the device specified."},
    {110, "The process cannot access the file because it is being used by another process."},
    {111, "The process cannot access the file because another process has locked a portion of the file."},
    {112, "There is not enough space on the disk."},
    {113, "Reached the end of the file."},
    {114, "A required privilege is not held by the client."},
    {115, "The file exists."},
    {0, "General error."},
    {3, "General error."},
    {100, "General error."},
    {116, "General error."},
    {-104, "General error."},
};

TEST(FileErrorText, EveryCodeInBothVariants) {
    for (const SOwnText& entry : kOwnTexts) {
        SCOPED_TRACE(entry.nCode);
        const std::string strA = entry.pszTextA;
        EXPECT_EQ(FileErrorText(entry.nCode, ETextVariant::A), strA);
        // Every variant-A text in the rows ends in a full stop, so dropping the last character
        // gives the expected variant-B text.
        EXPECT_EQ(FileErrorText(entry.nCode, ETextVariant::B), strA.substr(0, strA.size() - 1));
    }
    // Spells one B text out, so the chop above is checked against a literal and not only against
    // itself.
    EXPECT_EQ(FileErrorText(1, ETextVariant::B), "General error");
}

// Returns the exception that ThrowFileError throws; when nothing is thrown it records a failure
// and returns an empty message with code 0, so the caller's checks still run and fail visibly.
CTLVException CaughtFileError(int32_t nCode, const std::string& strPath, ETextVariant variant) {
    try {
        ThrowFileError(nCode, strPath, variant);
    } catch (const CTLVException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown for code " << nCode;
    return CTLVException("", 0);
}

TEST(ThrowFileError, LayoutsOfBothVariants) {
    struct {
        int32_t nCode;
        const char* pszPath;
        ETextVariant variant;
        const char* pszMessage;
    } const kCases[] = {
        {104, "/srv/a.txt", ETextVariant::A, "Access is denied. File: /srv/a.txt."},
        {104, "/srv/a.txt", ETextVariant::B, "Access is denied File: /srv/a.txt"},
        {104, "", ETextVariant::A, "Access is denied."},
        {104, "", ETextVariant::B, "Access is denied"},
        // An unknown code keeps its number but reads as code 1.
        {999, "/x", ETextVariant::A, "General error. File: /x."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszMessage);
        const CTLVException e = CaughtFileError(c.nCode, c.pszPath, c.variant);
        EXPECT_EQ(e.GetErrorMessage(), c.pszMessage);
        EXPECT_STREQ(e.what(), c.pszMessage);
        // The thrown code is the one passed in, even when the text is the general one, as with
        // 999.
        EXPECT_EQ(e.GetCode(), c.nCode);
    }
}

TEST(ThrowFileError, CodeZeroThrowsNothing) {
    // Code 0 returns quietly even with a path given.
    EXPECT_NO_THROW(ThrowFileError(0, "/x"));
}

TEST(SystemErrorText, SystemMessageThenPathOnTheNextLine) {
    const std::string strSystem = platform::SystemMessage(ENOENT);
    // Asserted rather than expected, so the layout checks below do not run on a platform whose
    // text lacks the "\r\n" ending.
    ASSERT_GT(strSystem.size(), 2u);
    ASSERT_EQ(strSystem.substr(strSystem.size() - 2), "\r\n");

    EXPECT_EQ(SystemErrorText(ENOENT), strSystem);
    EXPECT_EQ(SystemErrorText(ENOENT, "/srv/a.txt"), strSystem + " File: /srv/a.txt");
    // Variant B leaves the system layout alone: in neither variant does a full stop follow the
    // path.
    EXPECT_EQ(SystemErrorText(ENOENT, "/srv/a.txt", ETextVariant::B), strSystem + " File: /srv/a.txt");
}

TEST(SystemErrorText, ErrorZeroIsTheGeneralTextWithoutPath) {
    // The two fallbacks differ in the case of E and in the full stop, and neither carries the
    // path.
    EXPECT_EQ(SystemErrorText(0, "/srv/a.txt", ETextVariant::A), "General Error.");
    EXPECT_EQ(SystemErrorText(0, "/srv/a.txt", ETextVariant::B), "General error");
}

TEST(ThrowSystemError, CarriesTheSystemNumberAndText) {
    try {
        ThrowSystemError(EACCES, "/srv/a.txt");
    } catch (const CTLVException& e) {
        // The exception carries the system number itself, not the own code it would map to.
        EXPECT_EQ(e.GetCode(), EACCES);
        EXPECT_EQ(e.GetErrorMessage(), SystemErrorText(EACCES, "/srv/a.txt"));
    }
}

TEST(OwnCodeForSystemError, MapsEachErrorFamily) {
    // EIO maps to 108; EINVAL, which has no case of its own, and 0 both give the general code 1;
    // ENOMEM gives 2, outside the 101-115 table.
    const std::pair<int, int32_t> kCases[] = {
        {ENOENT, 101}, {ENOTDIR, 102}, {EMFILE, 103},    {ENFILE, 103}, {EACCES, 104}, {EPERM, 104},
        {EROFS, 104},  {EBADF, 105},   {ENOTEMPTY, 106}, {EIO, 108},    {ENODEV, 109}, {ENXIO, 109},
        {EBUSY, 110},  {ETXTBSY, 110}, {ENOLCK, 111},    {ENOSPC, 112}, {EDQUOT, 112}, {EEXIST, 115},
        {ENOMEM, 2},   {EINVAL, 1},    {0, 1},
    };
    for (const auto& [nErrno, nOwn] : kCases) {
        EXPECT_EQ(OwnCodeForSystemError(nErrno), nOwn) << "errno " << nErrno;
    }
}

}  // namespace
}  // namespace tlvv
