// The server's process-wide state that start-up prepares and the rest of the
// server reads: the server-wide configuration, the temporary directory and
// the SSL material.
//
// StartServer fills the temporary directory and the SSL material before the
// first listening thread starts and does not change them while the server
// runs, so every thread reads them without a lock. The configuration store
// guards itself; read it through its getters.
#pragma once

#include <string>

#include "config/ConfigStore.h"

namespace tlvv {

// The product title and version as the log header and the service name show
// them: "<title> <version>".
inline constexpr char kProductTitle[] = "Corvalent Tolvane for VSS";
inline constexpr char kProductVersion[] = "6.2";
std::string ServiceTitle();

// Subject of every line the server writes about itself.
inline constexpr char kServiceSubject[] = "TLVV Service";

// The store loaded from "tlvvconfigure.ini" beside the executable.
ConfigStore& ServerConfig();

// Full path of the directory for the server's temporary files.
const std::string& ServerTempDirectory();
void SetServerTempDirectory(const std::string& strDirectory);

// What the SSL port needs: the root CA's files, its identifier (sent in
// every greeting) and the start of its certificate as text (sent to SSL
// clients that ask for it). Empty when the configuration has no root CA.
struct SslMaterial {
    std::string strCertPath;
    std::string strKeyPath;
    std::string strIdentifier;
    std::string strCertificateText;  // at most kMaxCertificateText bytes
};
inline constexpr std::size_t kMaxCertificateText = 2048;

const SslMaterial& ServerSslMaterial();
SslMaterial& MutableServerSslMaterial();  // start-up only

// Whether the VSS component offers the newer database interface: set once by
// the start-up probe before any listener starts, read by the greeting, the
// login and the operations. Defaults to false.
bool NewerVssInterfaceAvailable();
void SetNewerVssInterfaceAvailable(bool bAvailable);

}  // namespace tlvv
