#include "wire/BufferZipper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outside/zip/ZipTestSupport.h"

namespace tlvv {
namespace {

std::vector<uint8_t> Bytes(const std::string& str) {
    return std::vector<uint8_t>(str.begin(), str.end());
}

TEST(BufferZipper, PacksAndUnpacksThroughFilesItRemoves) {
    ziptest::CScratchDir scratch;
    CBufferZipper zipper;
    zipper.Configure(true, 0, "  " + scratch.File("a/b") + "//  ");
    EXPECT_EQ(scratch.File("a/b"), zipper.GetDirectory());
    EXPECT_EQ(kDefaultMinimumZipSize, zipper.GetMinimumSize());

    const std::vector<uint8_t> vecBody = Bytes(ziptest::TextBytes(50000));
    const auto packed = zipper.Compress(vecBody.data(), vecBody.size());
    ASSERT_TRUE(packed.has_value());
    EXPECT_LT(packed->size(), vecBody.size() / 3);
    std::string strError;
    const auto unpacked = zipper.Decompress(packed->data(), packed->size(), vecBody.size(), strError);
    ASSERT_TRUE(unpacked.has_value()) << strError;
    EXPECT_TRUE(*unpacked == vecBody);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("a/b")));

    // The announced size bounds what unpacking may produce.
    EXPECT_FALSE(zipper.Decompress(packed->data(), packed->size(), vecBody.size() - 1, strError).has_value());
    EXPECT_EQ("Error unzipping file: ZIP file structure invalid", strError);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("a/b")));
}

TEST(BufferZipper, BodiesBelowTheMinimumAreNotPacked) {
    ziptest::CScratchDir scratch;
    CBufferZipper zipper;
    zipper.Configure(true, 3000, scratch.File("z"));
    const std::vector<uint8_t> vecBody = Bytes(ziptest::TextBytes(3000));
    EXPECT_FALSE(zipper.Compress(vecBody.data(), 2999).has_value());
    EXPECT_TRUE(zipper.Compress(vecBody.data(), 3000).has_value());
}

TEST(BufferZipper, ADirectoryThatCannotBeMadeFallsBackToTheSystemOne) {
    ziptest::CScratchDir scratch;
    ziptest::WriteWholeFile(scratch.File("file"), "not a directory");
    CBufferZipper zipper;
    zipper.Configure(true, 0, scratch.File("file/temp"));
    const std::vector<uint8_t> vecBody = Bytes(ziptest::TextBytes(4000));
    const auto packed = zipper.Compress(vecBody.data(), vecBody.size());
    ASSERT_TRUE(packed.has_value());
    std::string strError;
    const auto unpacked = zipper.Decompress(packed->data(), packed->size(), vecBody.size(), strError);
    ASSERT_TRUE(unpacked.has_value()) << strError;
    EXPECT_TRUE(*unpacked == vecBody);
}

}  // namespace
}  // namespace tlvv
