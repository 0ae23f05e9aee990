/*
 * Checks which codes the table accepts and that registering an empty handler removes one.
 */
#include "service/context/CommandTable.h"

#include <gtest/gtest.h>

namespace tlvv {
namespace {

TEST(CommandTableTest, OnlyKnownCodesOutsideTheLoopTakeHandlers) {
    constexpr uint8_t kStatusQuery = 0x15;
    CCommandTable table;
    const CommandHandler fnHandler = [](CClientSession&, const CWireRequest&) { return true; };
    // The three codes the loop serves and three other codes are all expected to be refused and
    // left without a handler.
    for (const uint8_t nCode : {0x27, 0x52, 0x60, 0x00, 0x0a, 0xff}) {
        EXPECT_FALSE(table.Register(nCode, fnHandler)) << int{nCode};
        EXPECT_EQ(table.Find(nCode), nullptr);
    }
    EXPECT_TRUE(table.Register(kStatusQuery, fnHandler));
    EXPECT_NE(table.Find(kStatusQuery), nullptr);
    // Registering null clears the slot again.
    EXPECT_TRUE(table.Register(kStatusQuery, nullptr));
    EXPECT_EQ(table.Find(kStatusQuery), nullptr);
}

}  // namespace
}  // namespace tlvv
