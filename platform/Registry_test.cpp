/*
 * Tests the registry functions against a fresh hive in each test. They cover value round trips
 * with case-blind keys and names and a trailing separator, and deleting a subtree while keys that
 * only share a prefix stay. They also cover refusing malformed paths and '@' names, two processes
 * writing at once, and COM class creation driven by registry entries through a fake in-process
 * server.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/Com.h"
#include "platform/Paths.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv::platform {
namespace {

// Each test gets a platform root of its own, so the hive starts empty.
class RegistryTest : public ::testing::Test {
protected:
    testsupport::CScratchDirectory m_scratch{"registry", true};
};

TEST_F(RegistryTest, ValuesRoundTripAndKeysCompareWithoutCase) {
    const std::string strKey = "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Product";
    EXPECT_FALSE(RegistryKeyExists(strKey));
    ASSERT_TRUE(RegistrySetValue(strKey, "", "default"));
    ASSERT_TRUE(RegistrySetValue(strKey, "Version", "6.2"));
    EXPECT_TRUE(RegistryKeyExists("hkey_local_machine\\software\\vendor"));  // parents exist too
    // Differing case in both the key and the value name, plus a trailing separator, still finds
    // the value set above.
    EXPECT_EQ(RegistryGetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\VENDOR\\PRODUCT\\", "version"), "6.2");
    EXPECT_EQ(RegistryGetValue(strKey, ""), "default");
    EXPECT_EQ(RegistryGetValue(strKey, "Missing"), std::nullopt);

    const auto mapValues = RegistryGetValues(strKey);
    ASSERT_EQ(mapValues.size(), 2u);
    EXPECT_EQ(mapValues.at(""), "default");
    EXPECT_EQ(mapValues.at("Version"), "6.2");

    ASSERT_TRUE(RegistryDeleteValue(strKey, "Version"));
    EXPECT_EQ(RegistryGetValue(strKey, "Version"), std::nullopt);
    EXPECT_TRUE(RegistryDeleteValue(strKey, "Version"));  // absent: still fine
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeSubtreeOnly) {
    ASSERT_TRUE(RegistrySetValue("HKCR\\A\\B\\C", "x", "1"));
    ASSERT_TRUE(RegistrySetValue("HKCR\\A\\B2", "y", "2"));
    ASSERT_TRUE(RegistrySetValue("HKCR\\AB", "z", "3"));  // shares a prefix, not a parent
    // HKCR\A has the children B and B2, while HKCR\AB is a separate key directly under HKCR.
    EXPECT_EQ(RegistrySubKeys("HKCR\\A").size(), 2u);

    ASSERT_TRUE(RegistryDeleteKey("hkcr\\a\\b"));
    EXPECT_FALSE(RegistryKeyExists("HKCR\\A\\B\\C"));
    EXPECT_FALSE(RegistryKeyExists("HKCR\\A\\B"));
    EXPECT_EQ(RegistryGetValue("HKCR\\A\\B2", "y"), "2");
    EXPECT_EQ(RegistryGetValue("HKCR\\AB", "z"), "3");
}

TEST_F(RegistryTest, MalformedPathsAndNamesAreRefused) {
    // Each path is empty, starts with a separator, or has an empty segment. "\" counts as empty
    // once its trailing separator is trimmed.
    for (const std::string strKey : {"", "\\", "\\HKCR", "HKCR\\\\X"}) {
        EXPECT_FALSE(RegistrySetValue(strKey, "v", "1")) << strKey;
    }
    // A name starting with '@' could reach the reserved default entry or the key marker, so it is
    // refused.
    EXPECT_FALSE(RegistrySetValue("HKCR\\X", "@hidden", "1"));
}

TEST_F(RegistryTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
    constexpr int kWrites = 40;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bool bOk = true;
        for (int i = 0; i < kWrites; ++i) {
            // The call comes before bOk so that one failed write does not stop the later writes
            // from running.
            bOk = RegistrySetValue("HKLM\\Child", "v" + std::to_string(i), "c") && bOk;
        }
        ::_exit(bOk ? 0 : 1);
    }
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_TRUE(RegistrySetValue("HKLM\\Parent", "v" + std::to_string(i), "p"));
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    // Each process wrote 40 distinct names under its own key. Finding all of them on both keys
    // shows that neither read-modify-write dropped the other process's entries.
    EXPECT_EQ(RegistryGetValues("HKLM\\Child").size(), static_cast<size_t>(kWrites));
    EXPECT_EQ(RegistryGetValues("HKLM\\Parent").size(), static_cast<size_t>(kWrites));
}

ComResult FakeFactory(const std::map<std::string, std::string>& mapRegistration, std::string_view iid,
                      void** ppObject) {
    // One shared object whose value records whether the factory saw a "Flavour" registration
    // value: 2 if so, 1 otherwise.
    static int nObject = 0;
    if (iid != "{IID}") {
        return static_cast<ComResult>(0x80004002u);
    }
    *ppObject = &nObject;
    nObject = mapRegistration.count("Flavour") != 0 ? 2 : 1;
    return kComOk;
}

TEST_F(RegistryTest, ComCreatesOnlyRegisteredClassesWithALinkedServer) {
    const std::string strClsid = "{11111111-2222-3333-4444-555555555555}";
    void* pObject = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(strClsid, 23, "{IID}", &pObject), kComClassNotRegistered);
    // A failed creation is expected to null the out pointer, which started out non-null.
    EXPECT_EQ(pObject, nullptr);

    RegisterInProcessServer("fake-server", &FakeFactory);
    ASSERT_TRUE(RegistrySetValue(ClassRegistryKey(strClsid) + "\\InprocServer32", "", "unknown-server"));
    // A server name with no linked factory is expected to count as not registered.
    EXPECT_EQ(CoCreateInstance(strClsid, 23, "{IID}", &pObject), kComClassNotRegistered);

    ASSERT_TRUE(RegistrySetValue(ClassRegistryKey(strClsid) + "\\InprocServer32", "", "fake-server"));
    ASSERT_TRUE(RegistrySetValue(ClassRegistryKey(strClsid), "Flavour", "newer"));
    ASSERT_EQ(CoCreateInstance(strClsid, 23, "{IID}", &pObject), kComOk);
    EXPECT_EQ(*static_cast<int*>(pObject), 2);  // the factory saw the registration values

    ASSERT_TRUE(RegistryDeleteKey(ClassRegistryKey(strClsid)));
    // Deleting the class key also removes its InprocServer32 subkey, so the class is unregistered
    // again.
    EXPECT_EQ(CoCreateInstance(strClsid, 23, "{IID}", &pObject), kComClassNotRegistered);
}

}  // namespace
}  // namespace tlvv::platform
