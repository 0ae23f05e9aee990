// The connection thread: serves one accepted client through the processing
// seam. What escapes the processing is logged here and ends the thread; the
// record, and with it a socket the processing did not take, is released on
// every path.
#include <new>

#include "platform/Com.h"
#include "service/host/DetachedThread.h"
#include "service/host/HostSeams.h"
#include "service/host/HostThreads.h"
#include "service/host/ServiceLog.h"
#include "wire/SocketBufferException.h"

namespace tlvv {

namespace {

void* ConnectionThreadEntry(void* pArgument) {
    const std::unique_ptr<ConnectionParams> pParams(static_cast<ConnectionParams*>(pArgument));
    // The session's automation objects live on this thread alone.
    platform::CoInitialize();
    try {
        HostSeams().fnProcessConnection(*pParams);
    } catch (const CCancelableSocketBufferException&) {
        // A request shorter than its fields, or a body that would not unpack.
        LogServiceFailure("Receive or Send Content", "Socket data out of synchronization.");
    } catch (const std::bad_alloc&) {
        LogServiceFailure("Allocate Memory", "Out of memory.");
    } catch (...) {
        LogServiceFailure("", "Unspecified error occured in processing thread.");
    }
    platform::CoUninitialize();
    return nullptr;
}

}  // namespace

bool StartConnectionThread(std::unique_ptr<ConnectionParams>& pParams) {
    if (!pParams || !StartDetachedThread(&ConnectionThreadEntry, pParams.get())) {
        return false;
    }
    (void)pParams.release();  // the thread owns it now
    return true;
}

}  // namespace tlvv
