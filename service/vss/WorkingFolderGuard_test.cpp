// The working-folder guard: set for the duration of a call, put back after
// it, also when the call failed or threw.
#include <gtest/gtest.h>

#include "outside/vss/VssErrors.h"
#include "service/vss/BindingTestFixture.h"
#include "service/vss/VssException.h"
#include "service/vss/WorkingFolderGuard.h"

namespace tlvv::test {
namespace {

class WorkingFolderGuardTest : public BindingTest {
protected:
    std::string WorkingFolder(const std::string& strSpec) {
        std::string strFolder;
        EXPECT_EQ(Item(strSpec)->get_LocalSpec(&strFolder), vss::S_OK) << LastVssError();
        return strFolder;
    }
};

TEST_F(WorkingFolderGuardTest, RestoredAfterTheCallHoweverItEnds) {
    NewProject("$/", "P");
    AddFile("$/P", "f.txt", "f\n");
    enum class EEnd { Succeeds, Fails, Throws };
    const struct {
        const char* pName;
        std::string strBefore;
        const char* pGuarded;  // the item given to the guard
        EEnd end;
    } cases[] = {
        {"success", "/home/alice/work", "$/P", EEnd::Succeeds},
        {"failed call", "/home/alice/work", "$/P", EEnd::Fails},
        {"thrown failure", "/home/alice/work", "$/P", EEnd::Throws},
        {"no folder before", "", "$/P", EEnd::Throws},
        {"a file guards its project", "/w", "$/P/f.txt", EEnd::Fails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        ASSERT_EQ(Item("$/P")->put_LocalSpec(c.strBefore), vss::S_OK) << LastVssError();
        vss::CVssPtr<vss::IVSSItem> pFile = Item("$/P/f.txt");
        try {
            CWorkingFolderGuard guard(Item(c.pGuarded).Get());
            EXPECT_EQ(WorkingFolder("$/P"), kWorkingFolderGuardValue);
            if (c.end != EEnd::Succeeds) {
                // Sharing a file into the project that holds it fails.
                const vss::HRESULT hr = Item("$/P")->Share(pFile.Get(), "", 0);
                ASSERT_TRUE(vss::Failed(hr));
                if (c.end == EEnd::Throws) {
                    VssCheck(hr);
                }
            }
        } catch (const CVssException& e) {
            EXPECT_EQ(e.GetResult(), vss::kVssErrItemExists);
        }
        if (c.end == EEnd::Fails) {
            // Putting the folder back did not wipe out the failed call's information.
            vss::SVssErrorInfo info;
            ASSERT_TRUE(vss::GetVssErrorInfo(info));
            EXPECT_EQ(info.hr, vss::kVssErrItemExists);
        }
        EXPECT_EQ(WorkingFolder("$/P"), c.strBefore);
    }
}

}  // namespace
}  // namespace tlvv::test
