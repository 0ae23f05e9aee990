/*
 * Keeps the server's process-wide values as function-local statics, each built on its first call,
 * so static initialisation in another file never reaches one before it exists.
 */
#include "service/context/ServerState.h"

#include <atomic>

namespace tlvv {

namespace {

std::string& TempDirectory() {
    static std::string s_strTempDirectory;
    return s_strTempDirectory;
}

}  // namespace

std::string ServiceTitle() {
    return std::string(kProductTitle) + " " + kProductVersion;
}

ConfigStore& ServerConfig() {
    static ConfigStore s_store;
    return s_store;
}

const std::string& ServerTempDirectory() {
    return TempDirectory();
}

void SetServerTempDirectory(const std::string& strDirectory) {
    TempDirectory() = strDirectory;
}

const SslMaterial& ServerSslMaterial() {
    // The same object as the mutable accessor, only seen read-only.
    return MutableServerSslMaterial();
}

SslMaterial& MutableServerSslMaterial() {
    static SslMaterial s_material;
    return s_material;
}

namespace {
std::atomic<bool> s_bNewerVssInterface{false};
}

bool NewerVssInterfaceAvailable() { return s_bNewerVssInterface.load(std::memory_order_acquire); }

void SetNewerVssInterfaceAvailable(bool bAvailable) {
    // Release pairs with the acquire load above: a reader seeing the flag also sees writes made
    // before it was set.
    s_bNewerVssInterface.store(bAvailable, std::memory_order_release);
}

}  // namespace tlvv
