// Failures of the component as reply codes and texts.
#include <gtest/gtest.h>

#include "outside/vss/VssErrorInfo.h"
#include "outside/vss/VssErrors.h"
#include "service/vss/VssException.h"

namespace tlvv {
namespace {

TEST(VssErrorMappingTest, LowWordInsideTheComponentsRangeGivesItsOwnCode) {
    const struct {
        uint32_t nResult;
        int32_t nReply;
    } cases[] = {
        {0x8004D6C9u, 15551},                        // invalid password
        {0x8004D8EFu, 15001},                        // low word -10001
        {0x8004D509u, 15999},                        // low word -10999
        {0x8004D8F0u, 16000},                        // -10000: just outside
        {0x8004D508u, 16000},                        // -11000: just outside
        {0x80004005u, 16000},                        // a general failure
        {0x80070057u, 16000}, {0x8007D6C9u, 15551},  // only the low word counts
        {0x0000D6C9u, 15551},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapVssErrorCode(static_cast<vss::HRESULT>(c.nResult)), c.nReply) << std::hex << c.nResult;
    }
}

TEST(VssErrorMappingTest, CheckCarriesTheFailingMembersDescription) {
    EXPECT_NO_THROW(VssCheck(vss::S_OK));
    EXPECT_NO_THROW(VssCheck(vss::S_FALSE));

    vss::SetVssErrorInfo(vss::kVssErrVersionNotFound, "Version not found");
    try {
        VssCheck(vss::kVssErrVersionNotFound);
        FAIL() << "no exception";
    } catch (const CVssException& e) {
        EXPECT_EQ(e.GetReplyCode(), 15615);
        EXPECT_EQ(e.GetDescription(), "Version not found");
    }
    // Information of another failure, or none, gives an empty text.
    vss::SetVssErrorInfo(vss::kVssErrAccessDenied, "Access denied");
    for (int i = 0; i < 2; ++i) {
        try {
            VssCheck(vss::E_FAIL);
            FAIL() << "no exception";
        } catch (const CVssException& e) {
            EXPECT_EQ(e.GetReplyCode(), kVssReplyCodeOther);
            EXPECT_EQ(e.GetDescription(), "");
        }
    }
}

}  // namespace
}  // namespace tlvv
