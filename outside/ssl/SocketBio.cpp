/*
 * Implements a BIO method whose reads and writes go to recv and send on the descriptor held in an
 * SSocketBioState. NewSocketBioMethod registers the callbacks once. NewSocketBio attaches a state
 * to each new BIO and only then marks it initialised. Each read and write clears the retry flags,
 * retries after EINTR and sets a retry flag on EAGAIN, so the TLS layer can report that it wants
 * to read or write again.
 */
#include "outside/ssl/SocketBio.h"

#include <sys/socket.h>

#include <cerrno>

namespace tlvv {
namespace {

SSocketBioState* StateOf(BIO* pBio) {
    return static_cast<SSocketBioState*>(BIO_get_data(pBio));
}

bool WouldBlock(int nError) {
    return nError == EAGAIN || nError == EWOULDBLOCK;
}

int SocketWrite(BIO* pBio, const char* pData, int nCount) {
    SSocketBioState* pState = StateOf(pBio);
    // Clearing first keeps a retry flag left by an earlier call from being taken as this call's
    // outcome.
    BIO_clear_retry_flags(pBio);
    if (pState == nullptr || nCount < 0) {
        return -1;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE;
    // MSG_DONTWAIT applies only when bNeverBlock is set.
    const int nFlags = MSG_NOSIGNAL | (pState->bNeverBlock ? MSG_DONTWAIT : 0);
    for (;;) {
        const ssize_t nSent = ::send(pState->hSocket, pData, static_cast<size_t>(nCount), nFlags);
        if (nSent >= 0) {
            return static_cast<int>(nSent);
        }
        if (errno == EINTR) {
            continue;
        }
        if (WouldBlock(errno)) {
            BIO_set_retry_write(pBio);
        }
        return -1;
    }
}

int SocketRead(BIO* pBio, char* pBuffer, int nCount) {
    SSocketBioState* pState = StateOf(pBio);
    BIO_clear_retry_flags(pBio);
    if (pState == nullptr || nCount < 0) {
        return -1;
    }
    for (;;) {
        const ssize_t nReceived = ::recv(pState->hSocket, pBuffer, static_cast<size_t>(nCount), 0);
        if (nReceived > 0) {
            return static_cast<int>(nReceived);
        }
        if (nReceived == 0) {
            // A zero-byte request also returns 0, so only a read that asked for bytes records the
            // end of the stream.
            pState->bEndOfStream = nCount > 0;
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (WouldBlock(errno)) {
            BIO_set_retry_read(pBio);
        }
        return -1;
    }
}

long SocketControl(BIO* pBio, int nCommand, long, void*) {
    SSocketBioState* pState = StateOf(pBio);
    switch (nCommand) {
        case BIO_CTRL_FLUSH:
            // Every write goes straight to the descriptor.
            return 1;
        case BIO_CTRL_EOF:
            // Lets the TLS layer ask whether a 0 came from the peer closing the connection.
            return pState != nullptr && pState->bEndOfStream ? 1 : 0;
        default:
            return 0;
    }
}

int SocketCreate(BIO* pBio) {
    // The BIO stays uninitialised until NewSocketBio has attached its state.
    BIO_set_init(pBio, 0);
    return 1;
}

// Nothing to free: neither the state nor the descriptor is owned by the BIO.
int SocketDestroy(BIO*) {
    return 1;
}

}  // namespace

BioMethodPtr NewSocketBioMethod() {
    const int nIndex = BIO_get_new_index();
    if (nIndex < 0) {
        return nullptr;
    }
    BioMethodPtr pMethod(BIO_meth_new(nIndex | BIO_TYPE_SOURCE_SINK, "tlvv socket"));
    // On any failure, the unique_ptr frees the partly set-up method.
    if (!pMethod || BIO_meth_set_write(pMethod.get(), SocketWrite) != 1 ||
        BIO_meth_set_read(pMethod.get(), SocketRead) != 1 ||
        BIO_meth_set_ctrl(pMethod.get(), SocketControl) != 1 ||
        BIO_meth_set_create(pMethod.get(), SocketCreate) != 1 ||
        BIO_meth_set_destroy(pMethod.get(), SocketDestroy) != 1) {
        return nullptr;
    }
    return pMethod;
}

BioPtr NewSocketBio(const BIO_METHOD* pMethod, SSocketBioState* pState) {
    BioPtr pBio(BIO_new(pMethod));
    if (pBio) {
        BIO_set_data(pBio.get(), pState);
        BIO_set_init(pBio.get(), 1);
    }
    return pBio;
}

}  // namespace tlvv
