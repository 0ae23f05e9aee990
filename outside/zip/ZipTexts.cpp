/*
 * Turns numeric result codes from the zip and unzip routines into fixed English messages for
 * display. Zip codes index a table directly, so a message's position in the table is its code.
 * Unzip codes go through a switch on the named constants of the unzip interface. Both functions
 * return static strings that the caller must not free, and they return an empty string, never
 * null, for a code they do not know.
 */
#include "outside/zip/Dunzip.h"
#include "outside/zip/Dzip.h"

namespace tlvv {

// Code 0 is success and entry n is the text for code n. A negative code, or one at or past the
// end, gives "" instead of reading outside the table. Example: 4 gives the out-of-memory text and
// 22 gives "".
const char* DzipText(int nCode) noexcept {
    static const char* const kTexts[] = {
        "File Zipped successfully",
        "Error zipping file: Busy, can't enter now",
        "Error zipping file: Unexpected end of ZIP file",
        "Error zipping file: ZIP file structure invalid",
        "Error zipping file: Out of memory",
        "Error zipping file: Internal logic error",
        "Error zipping file: Entry too big to split",
        "Error zipping file: Invalid comment format",
        "Error zipping file: ZIP file invalid or insufficient memory",
        "Error zipping file: Application canceled operation",
        "Error zipping file: Temporary file failure",
        "Error zipping file: Input file read failure",
        "Error zipping file: Nothing to do or failed to open file",
        "Error zipping file: Missing or empty ZIP file",
        "Error zipping file: Output file write failure, possible disk full",
        "Error zipping file: Could not create output file",
        "Error zipping file: Invalid combination of control parameters",
        "Error zipping file: Could not complete operation",
        "Error zipping file: File not found or no read permission",
        "Error zipping file: Media error, disk not ready, or hardware error",
        "Error zipping file: Invalid combination of multi-volume control parameters",
        "Error zipping file: Improper use of a multi-volume ZIP file",
    };
    // The count is derived from the table, so adding an entry at the end widens the accepted range
    // with no other edit. Inserting an entry in the middle would shift the text of every later
    // code.
    constexpr int kCount = static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]));
    return nCode >= 0 && nCode < kCount ? kTexts[nCode] : "";
}

const char* DunzipText(int nCode) noexcept {
    // Matching named constants rather than positions lets the numeric values be sparse or in any
    // order. Two distinct memory codes share one message.
    switch (nCode) {
        case kDunzipOk:
            return "File unzipped successfully";
        case kDunzipUnexpectedEnd:
            return "Error unzipping file: Unexpected end of ZIP file";
        case kDunzipBadStructure:
            return "Error unzipping file: ZIP file structure invalid";
        case kDunzipNoMemory:
        case kDunzipMemoryFailure:
            return "Error unzipping file: Out of memory";
        case kDunzipFileNotFound:
            return "Error unzipping file: File not found";
        case kDunzipNoFiles:
            return "Error unzipping file: No files to test, extract, etc";
        case kDunzipSameDrive:
            return "Error unziping file: This error occurs when you specify a Destination that is the same "
                   "as "
                   "the drive on which the ZIP file is located";
        case kDunzipIndexOutOfBounds:
            return "Error unzipping file: Index out of bounds";
        case kDunzipCreateFailure:
            return "Error unzipping file: Error creating output file";
        case kDunzipOpenFailure:
            return "Error unzipping file: Error opening archive";
        case kDunzipBadCrc:
            return "Error unzipping file: Bad CRC";
        case kDunzipCanceled:
            return "Error unzipping file: Application canceled operation";
        case kDunzipEncrypted:
            return "Error unzipping file: File skipped, encrypted";
        case kDunzipUnknownMethod:
            return "Error unzipping file: File skipped, unknown compression method";
        case kDunzipBadDecryptCode:
            return "Error unzipping file: Bad or missing decrypt code";
        case kDunzipBusy:
            return "Error unzipping file: Busy, can't enter now";
        case kDunzipVolumeId:
            return "Error unzipping file: Can't extract a Volume ID item";
        case kDunzipBadCommand:
            return "Error unzipping file: Bad command structure";
        case kDunzipOperationCanceled:
            return "Error unzipping file: Operation canceled";
        case kDunzipSkipped:
            return "Error unzipping file: Operation skipped";
        case kDunzipDiskFull:
            return "Error unzipping file: Disk full";
        // Any code without a case, including a constant added to the interface later, gives ""
        // until a case is added here.
        default:
            return "";
    }
}

}  // namespace tlvv
