// tlvv_demo_setup: writes the configuration of the demo server that
// scripts/demo runs, the way the manager would: the alias "Demo" on the
// given database, the active user "demo" on it, a root CA for the SSL port,
// and a Blowfish user key for "demo", exported as "demo.sek" beside the
// configuration. The server listens on every address of the machine's
// interfaces ("All IPs"), at the default ports, so it can be tried from
// another machine too.
//
// Usage: tlvv_demo_setup <program directory> <srcsafe.ini of the database>
// Run it with the demo's TLVV_PLATFORM_ROOT. Entries that exist already are
// kept, so a second run changes nothing.
#include <sys/random.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/HexText.h"
#include "config/ConfigStore.h"
#include "config/UserKeyFile.h"
#include "outside/ca/RootCa.h"
#include "platform/AtomicFile.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAlias[] = "Demo";
constexpr char kUser[] = "demo";
constexpr char kKeyServer[] = "demo-server";
constexpr int kRootValidityDays = 3650;

class CSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void Check(bool bOk, const std::string& strWhat, const std::string& strError) {
    if (!bOk) {
        throw CSetupError(strWhat + ": " + strError);
    }
}

template <std::size_t N>
std::array<uint8_t, N> RandomBytes() {
    std::array<uint8_t, N> arrBytes{};
    std::size_t nDone = 0;
    while (nDone < N) {
        const ssize_t nCount = ::getrandom(arrBytes.data() + nDone, N - nDone, 0);
        if (nCount <= 0) {
            throw CSetupError("no random bytes to be had");
        }
        nDone += static_cast<std::size_t>(nCount);
    }
    return arrBytes;
}

// A fresh identifier in the 36-character form the manager puts before the
// certificate.
std::string NewIdentifier() {
    const std::string strHex = tlvv::HexText(RandomBytes<16>().data(), 16);
    return strHex.substr(0, 8) + "-" + strHex.substr(8, 4) + "-" + strHex.substr(12, 4) + "-" +
           strHex.substr(16, 4) + "-" + strHex.substr(20);
}

void AddRootCa(tlvv::ConfigStore& store, const fs::path& directory) {
    tlvv::RootCAEntry existing;
    std::string strError;
    Check(store.GetRootCA(existing, nullptr, strError), "root CA", strError);
    if (!existing.strCertPath.empty()) {
        return;
    }
    const fs::path caDirectory = directory / "CA";
    fs::create_directories(caDirectory);
    tlvv::RootCAEntry entry{(caDirectory / "demo-root.crt").string(),
                            (caDirectory / "demo-root.key").string(), 1};
    tlvv::SSubjectRecord subject;
    subject.Set(tlvv::ESubjectField::kName, "Demo Root");
    subject.Set(tlvv::ESubjectField::kDescription, "Root CA of the demo server");
    if (tlvv::MakeRoot(subject, tlvv::kMinRootKeyBits, 1, kRootValidityDays, tlvv::kRootCertificateVersion,
                       entry.strCertPath, entry.strKeyPath) != tlvv::kRootOk) {
        throw CSetupError("the root CA could not be made");
    }
    std::ifstream file(entry.strCertPath, std::ios::binary);
    const std::string strPem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!tlvv::platform::WriteFileAtomically(entry.strCertPath, NewIdentifier() + "\r\n" + strPem)) {
        throw CSetupError("cannot write " + entry.strCertPath);
    }
    store.AddRootCA(entry);
}

void AddUserKey(tlvv::ConfigStore& store, const fs::path& directory) {
    tlvv::UserKeyEntry entry;
    std::string strError;
    if (!store.GetUserKey(kUser, kKeyServer, entry, strError)) {
        entry = tlvv::UserKeyEntry{};
        entry.strUserName = kUser;
        entry.strServerName = kKeyServer;
        entry.nNeverExpires = 1;
        entry.key = RandomBytes<16>();
        Check(store.AddUserKey(entry, strError), "user key", strError);
    }
    const std::string strKeyFile = (directory / (std::string(kUser) + ".sek")).string();
    Check(tlvv::WriteUserKeyFile(strKeyFile, false, entry.strUserName, entry.strServerName, entry.key,
                                 entry.nNeverExpires != 0, entry.dateExpire.dValue, strError),
          "key file", strError);
}

void Setup(const fs::path& directory, const std::string& strIniPath) {
    tlvv::ConfigStore store((directory / "tlvvconfigure.ini").string());
    std::string strError;
    Check(store.Load(&strError), "configuration", strError);

    tlvv::GeneralSettings general = store.GetGeneralSettings();
    general.strServerIP = "All IPs";
    general.nUnSecurityPort = 8877;
    general.nSecurityPort = 8878;
    general.nSSLPort = 8879;
    store.SetGeneralSettings(general);
    tlvv::LogSwitches switches = store.GetLogSwitches();
    switches.nLogin = 1;
    switches.nChangePassword = 1;
    store.SetLogSwitches(switches);

    // A configuration without databases reads as the placeholder "Common".
    tlvv::DatabaseEntry database;
    if (store.GetDatabase("Common", &database, strError)) {
        Check(store.DeleteDatabase("Common", strError), "database", strError);
    }
    if (store.GetDatabasePath(kAlias).empty()) {
        Check(store.AddDatabase(kAlias, strIniPath, strError), "database", strError);
    }
    tlvv::UserEntry user;
    if (!store.GetUser(kUser, user, strError)) {
        user = tlvv::UserEntry{};
        user.strName = kUser;
        user.strDescription = "Demo user";
        user.nActive = 1;
        Check(store.AddUser(user, strError), "user", strError);
    }
    Check(store.SetDatabaseUsers(kAlias, {kUser}, strError), "database users", strError);
    AddRootCa(store, directory);
    AddUserKey(store, directory);
    Check(store.Save(strError), "save", strError);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tlvv_demo_setup <program directory> <srcsafe.ini>\n";
        return 2;
    }
    try {
        Setup(fs::absolute(argv[1]), fs::absolute(argv[2]).string());
    } catch (const std::exception& e) {
        std::cerr << "tlvv_demo_setup: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
