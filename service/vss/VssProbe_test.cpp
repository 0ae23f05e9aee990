// Component creation and the start-up probe, as the machine's registration
// decides: not installed, installed without and with the newer interface.
#include <gtest/gtest.h>

#include "outside/vss/ComRegistration.h"
#include "platform/Com.h"
#include "service/vss/BindingTestFixture.h"
#include "service/vss/DatabaseObjects.h"
#include "service/vss/VssProbe.h"

namespace tlvv::test {
namespace {

TEST(VssProbeTest, RegistrationDecidesWhatCanBeMade) {
    const testsupport::CScratchDirectory scratch("vssprobe", true);
    vss::RegisterVssInProcessServer();
    const struct {
        const char* pName;
        std::optional<bool> bRegistered;  // nullopt: not installed; else with the newer interface?
        EVssComponent eProbe;
        bool bSecond;
    } cases[] = {
        {"not installed", std::nullopt, EVssComponent::Missing, false},
        {"older component", false, EVssComponent::Main, false},
        {"newer component", true, EVssComponent::Newer, true},
        {"taken away again", std::nullopt, EVssComponent::Missing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        ASSERT_TRUE(c.bRegistered ? vss::RegisterVssComponent(*c.bRegistered)
                                  : vss::UnregisterVssComponent());
        vss::HRESULT hr = vss::S_OK;
        EXPECT_EQ(static_cast<bool>(CreateDatabaseObject(&hr)), c.bRegistered.has_value());
        EXPECT_EQ(hr, c.bRegistered ? vss::S_OK : platform::kComClassNotRegistered);
        EXPECT_EQ(static_cast<bool>(CreateSecondDatabaseObject(&hr)), c.bSecond);
        if (c.bRegistered && !c.bSecond) {
            EXPECT_EQ(hr, vss::E_NOINTERFACE);
        }
        EXPECT_EQ(ProbeVssComponent(), c.eProbe);
    }
}

// The newer interface is the component's: a main object made while the
// newer component is registered offers it, one made under the older does not.
TEST(VssProbeTest, ObjectsFollowTheRegistrationTheyWereMadeUnder) {
    const testsupport::CScratchDirectory scratch("vssprobe", true);
    vss::RegisterVssInProcessServer();
    for (const bool bNewer : {false, true}) {
        ASSERT_TRUE(vss::RegisterVssComponent(bNewer));
        vss::CVssPtr<vss::IVSSDatabase> pDatabase = CreateDatabaseObject();
        ASSERT_TRUE(pDatabase);
        EXPECT_EQ(static_cast<bool>(vss::QueryVss<vss::IVSSDatabaseNewer>(pDatabase.Get())), bNewer);
    }
}

}  // namespace
}  // namespace tlvv::test
