/*
 * Keeps one process-wide table from server name to factory function, guarded by one mutex, and
 * turns a class identifier into an object in two steps. First, the class key under
 * HKEY_CLASSES_ROOT\CLSID must name a server in its InprocServer32 default value. Second, that
 * name must have been registered in the table. The chosen factory then receives the values of the
 * class key.
 */
#include "platform/Com.h"

#include <mutex>

#include "platform/Registry.h"

namespace tlvv::platform {
namespace {

// Function-local statics are built on first use, so a server can register from another static
// initialiser whatever the order of initialisation.
std::mutex& FactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, InProcessFactory>& Factories() {
    static std::map<std::string, InProcessFactory> mapFactories;
    return mapFactories;
}

}  // namespace

void RegisterInProcessServer(const std::string& strServerName, InProcessFactory fnFactory) {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    Factories()[strServerName] = fnFactory;
}

std::string ClassRegistryKey(const std::string& strClsid) { return "HKEY_CLASSES_ROOT\\CLSID\\" + strClsid; }

ComResult CoCreateInstance(const std::string& strClsid, uint32_t /*nContext*/, std::string_view iid,
                           void** ppObject) {
    if (ppObject == nullptr) {
        return kComInvalidArgument;
    }
    *ppObject = nullptr;
    const std::string strKey = ClassRegistryKey(strClsid);
    const std::map<std::string, std::string> mapRegistration = RegistryGetValues(strKey);
    const std::optional<std::string> strServer = RegistryGetValue(strKey + "\\InprocServer32", "");
    if (!strServer || strServer->empty()) {
        return kComClassNotRegistered;
    }
    InProcessFactory fnFactory = nullptr;
    {
        std::lock_guard<std::mutex> lock(FactoryMutex());
        const auto it = Factories().find(*strServer);
        if (it == Factories().end()) {
            return kComClassNotRegistered;
        }
        fnFactory = it->second;
    }
    // The factory is copied out under the lock and called after the lock is released, so a factory
    // may itself register servers or create instances without blocking on the non-recursive mutex.
    return fnFactory(mapRegistration, iid, ppObject);
}

ComResult CoInitialize() { return kComOk; }

void CoUninitialize() {}

}  // namespace tlvv::platform
