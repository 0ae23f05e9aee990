// What a successful password test answers for each result of the
// login-time policy check, for both login commands.
#include "service/login/Login.h"

#include <gtest/gtest.h>

#include "config/ConfigStore.h"

namespace tlvv {
namespace {

TEST(LoginReplyTest, PolicyResultsBecomeReplies) {
    const std::string strPolicy = "Your password has been expired, you must change it now!";
    const struct {
        int nResult;
        bool bUserKey;
        int32_t nCode;
        std::string strText;
        bool bMustChange;
        int32_t nDays;
    } cases[] = {
        {kLoginPolicyNoExpiry, false, 0, "Completed", false, -1},
        {0, false, 0, "Completed", false, 0},
        {20, true, 0, "Completed", false, 20},
        {kLoginPolicyMustChange, false, 0, strPolicy, true, 0},
        {kLoginPolicyExpired, true, 0, strPolicy, true, 0},
        // The alias or the access went away between the access check and
        // the reply: a refusal, not a reply without its values.
        {kLoginPolicyNoDatabase, false, kReplyAliasNotFound, kAliasNotFoundText, false, 0},
        {kLoginPolicyNoDatabase, true, kReplyAliasNotFound, kKeyLoginAliasNotFoundText, false, 0},
        {kLoginPolicyNoAccess, false, kReplyAccessRefused, "User alice can't access the Database alias Main",
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nResult) + (c.bUserKey ? " key" : " plain"));
        const SLoginReply reply = ComposeLoginReply(c.nResult, strPolicy, c.bUserKey, "alice", "Main");
        EXPECT_EQ(reply.nCode, c.nCode);
        EXPECT_EQ(reply.strText, c.strText);
        EXPECT_EQ(reply.bMustChange, c.bMustChange);
        EXPECT_EQ(reply.nDays, c.nDays);
    }
}

}  // namespace
}  // namespace tlvv
