// Fixture of the session tests: a scratch directory (also the platform root,
// so the settings mutex and the log stay inside it) and connection records
// for sockets the test made.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "service/context/ServerContext.h"
#include "service/context/ThreadParams.h"
#include "testsupport/ScratchDirectory.h"
#include "wire/Socket.h"

namespace tlvv::sessiontest {

class CSessionFixture : public ::testing::Test {
protected:
    // First member, last to go: the test's own directory, which is also the
    // platform root, so the settings mutex and the log stay inside it.
    testsupport::CScratchDirectory m_scratch{"session", true};

    const std::string& Directory() const { return m_scratch.Path(); }
    std::string PathOf(const std::string& strName) const { return m_scratch.PathOf(strName); }

    // A connection record for the socket, stopped by m_stopFlag.
    std::unique_ptr<ConnectionParams> Params(int hSocket, PortKind nKind = PortKind::Unsecure) {
        auto pParams = std::make_unique<ConnectionParams>();
        ConnectionParams& params = *pParams;
        params.hSocket = hSocket;
        params.pContext = &m_context;
        params.nKind = nKind;
        params.strTempDirectory = m_scratch.Path();
        params.nOption1 = 1;
        params.nOption2 = 1;
        params.nDeltaTransfer = 1;
        return pParams;
    }

    SServerStopFlag m_stopFlag;
    // The server the connections belong to, stopped by m_stopFlag.
    CServerContext m_context{m_stopFlag};
};

}  // namespace tlvv::sessiontest
