#include "outside/ca/CertificateFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace tlvv {
namespace {

// Refuses every pass phrase: a service must never stop to ask a terminal.
int NoPassPhrase(char*, int, int, void*) {
    return -1;
}

BioPtr MemoryBioOf(const std::string& strContent) {
    return BioPtr(BIO_new_mem_buf(strContent.data(), static_cast<int>(strContent.size())));
}

}  // namespace

bool ReadPemFile(const std::string& strPath, std::string& strContentOut) {
    // O_NONBLOCK keeps a planted FIFO from holding the open; it has no
    // effect on the regular file we then insist on.
    platform::CUniqueFd fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat stFile {};
    if (!fd.IsValid() || ::fstat(fd.Get(), &stFile) != 0 || !S_ISREG(stFile.st_mode) ||
        static_cast<std::size_t>(stFile.st_size) > kMaxPemFileSize) {
        return false;
    }
    // One byte more than the size says: a file that grew meanwhile fills it
    // and is refused, so the read stays within the limit whatever happens.
    std::string strContent(static_cast<std::size_t>(stFile.st_size) + 1, '\0');
    std::size_t nTotal = 0;
    while (nTotal < strContent.size()) {
        const ssize_t nRead = ::read(fd.Get(), strContent.data() + nTotal, strContent.size() - nTotal);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return false;
        }
        if (nRead == 0) {
            break;
        }
        nTotal += static_cast<std::size_t>(nRead);
    }
    if (nTotal == strContent.size()) {
        return false;
    }
    strContent.resize(nTotal);
    strContentOut = std::move(strContent);
    return true;
}

X509Ptr LoadCertificateFile(const std::string& strPath) {
    std::string strContent;
    if (!ReadPemFile(strPath, strContent)) {
        return nullptr;
    }
    BioPtr pBio = MemoryBioOf(strContent);
    X509Ptr pCertificate(pBio ? PEM_read_bio_X509(pBio.get(), nullptr, NoPassPhrase, nullptr) : nullptr);
    // A failed parse leaves its reasons on this thread's queue, where they
    // would confuse the next TLS call's error check.
    ERR_clear_error();
    return pCertificate;
}

EvpPkeyPtr LoadPrivateKeyFile(const std::string& strPath) {
    std::string strContent;
    if (!ReadPemFile(strPath, strContent)) {
        return nullptr;
    }
    BioPtr pBio = MemoryBioOf(strContent);
    EvpPkeyPtr pKey(pBio ? PEM_read_bio_PrivateKey(pBio.get(), nullptr, NoPassPhrase, nullptr) : nullptr);
    ERR_clear_error();
    // The key's text must not linger in freed memory.
    OPENSSL_cleanse(strContent.data(), strContent.size());
    return pKey;
}

}  // namespace tlvv
