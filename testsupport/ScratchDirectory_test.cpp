/*
 * Checks three things. Each CScratchDirectory is a separate, empty folder that is removed with its
 * contents even after a subfolder was made read-only. bPlatformRoot points TLVV_PLATFORM_ROOT into
 * the directory and puts back the earlier value or absence. A folder that cannot hold one throws.
 */
#include "testsupport/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace tlvv::testsupport {
namespace {

namespace fs = std::filesystem;

// Returns nullopt for an unset variable, so it compares apart from one set to an empty value.
std::optional<std::string> PlatformRootVariable() {
    const char* p = std::getenv("TLVV_PLATFORM_ROOT");
    return p != nullptr ? std::optional<std::string>(p) : std::nullopt;
}

TEST(ScratchDirectoryTest, FreshEachTimeAndRemovedWithEverythingInside) {
    std::string strPath;
    {
        const CScratchDirectory first("probe");
        const CScratchDirectory second("probe");
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_TRUE(fs::is_empty(first.Path()));
        strPath = first.Path();
        fs::create_directories(first.PathOf("a/b"));
        std::ofstream(first.PathOf("a/b/file")) << "x";
        // With 'a' not writable, removing a/b fails on the first try, so the destructor must
        // restore owner permissions before its second try.
        fs::permissions(first.PathOf("a"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(strPath));
}

// The platform root points into the directory while it lives, and whatever
// was there before (set or not) comes back.
TEST(ScratchDirectoryTest, PlatformRootIsTheDirectorysAndIsPutBack) {
    const std::optional<std::string> original = PlatformRootVariable();
    // Both starting states are tried, set and unset, because the destructor restores them with
    // different calls: setenv or unsetenv.
    for (const std::optional<std::string>& before : {std::optional<std::string>("/before"),
                                                      std::optional<std::string>()}) {
        if (before) {
            ::setenv("TLVV_PLATFORM_ROOT", before->c_str(), 1);
        } else {
            ::unsetenv("TLVV_PLATFORM_ROOT");
        }
        {
            const CScratchDirectory scratch("probe", true);
            EXPECT_EQ(scratch.PlatformRoot(), scratch.PathOf("platform"));
            EXPECT_EQ(PlatformRootVariable(), scratch.PlatformRoot());
        }
        EXPECT_EQ(PlatformRootVariable(), before);
    }
    {
        const CScratchDirectory plain("probe");
        EXPECT_EQ(plain.PlatformRoot(), "");
        // The loop's last pass left the variable unset, so nullopt here shows that a plain
        // directory does not set it.
        EXPECT_EQ(PlatformRootVariable(), std::nullopt) << "left alone without a platform root";
    }
    if (original) {
        ::setenv("TLVV_PLATFORM_ROOT", original->c_str(), 1);
    }
}

TEST(ScratchDirectoryTest, FolderThatCannotHoldOneThrows) {
    const CScratchDirectory scratch("probe");
    std::ofstream(scratch.PathOf("file")) << "x";
    // create_directories fails quietly on the existing regular file, then mkdtemp cannot create
    // under it, so the constructor throws.
    EXPECT_THROW(CScratchDirectory::InFolder(scratch.PathOf("file"), "inner"), std::runtime_error);
}

}  // namespace
}  // namespace tlvv::testsupport
