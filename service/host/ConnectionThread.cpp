// The connection thread: serves one accepted client through the processing
// seam. What escapes the processing is logged here and ends the thread; the
// record, and with it a socket the processing did not take, is released on
// every path. The thread is the connection's log scope, so the lines the
// connection repeats before its login collapse into a count, written at the
// latest when the thread ends.
#include <new>

#include "platform/Com.h"
#include "service/host/DetachedThread.h"
#include "service/context/ServerContext.h"
#include "service/host/HostThreads.h"
#include "service/host/ServiceLog.h"
#include "wire/SocketBufferException.h"

namespace tlvv {

namespace {

void* ConnectionThreadEntry(void* pArgument) {
    CServerContext& context = *static_cast<ConnectionParams*>(pArgument)->pContext;
    // First in, last out: the thread leaves the count only after the record
    // (and a socket it still holds) is released.
    const CServerThreads::CMember member(context.Threads());
    const std::unique_ptr<ConnectionParams> pParams(static_cast<ConnectionParams*>(pArgument));
    const CServerLog::CConnectionScope logScope(context.Log());
    // The session's automation objects live on this thread alone.
    platform::CoInitialize();
    try {
        context.Seams().fnProcessConnection(*pParams);
    } catch (const CCancelableSocketBufferException&) {
        // A request shorter than its fields, or a body that would not unpack.
        LogServiceFailure(context, "Receive or Send Content", "Socket data out of synchronization.",
                          ELogRepeat::kCollapse);
    } catch (const std::bad_alloc&) {
        LogServiceFailure(context, "Allocate Memory", "Out of memory.");
    } catch (...) {
        LogServiceFailure(context, "", "Unspecified error occured in processing thread.");
    }
    platform::CoUninitialize();
    return nullptr;
}

}  // namespace

bool StartConnectionThread(std::unique_ptr<ConnectionParams>& pParams) {
    if (!pParams || !StartCountedThread(pParams->pContext->Threads(), &ConnectionThreadEntry, pParams.get())) {
        return false;
    }
    (void)pParams.release();  // the thread owns it now
    return true;
}

}  // namespace tlvv
