// Fixture of the session tests: a scratch directory (also the platform root,
// so the settings mutex and the log stay inside it) and connection records
// for sockets the test made.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "service/context/ServerContext.h"
#include "service/context/ThreadParams.h"
#include "service/session/ClientSession.h"
#include "testsupport/ScratchDirectory.h"
#include "wire/Socket.h"
#include "wire/SocketRecvBuffer.h"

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

// A session over one end of a socket pair, its buffers made, logging into
// the test's directory; the test plays the client on m_peer and reads the
// session's replies with Reply().
class CSocketSessionFixture : public CSessionFixture {
protected:
    void SetUp() override {
        CSessionFixture::SetUp();
        m_context.Log().SetLogDirectory(Directory());
        int arrFds[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, arrFds), 0);
        m_pParams = Params(arrFds[0]);
        m_pSession = std::make_unique<CClientSession>(*m_pParams);
        m_pSession->CreateBuffers();
        m_peer.Attach(arrFds[1]);
    }
    void TearDown() override {
        m_pSession.reset();
        CSessionFixture::TearDown();
    }

    // The reply the session sent: its code and text.
    std::pair<int32_t, std::string> Reply() {
        if (m_reply.ReceiveMessage(m_peer) != SB_OK) {
            ADD_FAILURE() << "no reply";
            return {};
        }
        const int32_t nCode = m_reply.ReadInt();
        return {nCode, m_reply.ReadString()};
    }

    std::string Log() const {
        std::ifstream file(PathOf("Log.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<ConnectionParams> m_pParams;
    std::unique_ptr<CClientSession> m_pSession;
    CBlockingSocket m_peer;
    CSocketRecvBuffer m_reply;
};

}  // namespace tlvv::sessiontest
