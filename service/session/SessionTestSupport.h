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
#include "wire/Socket.h"

namespace tlvv::sessiontest {

class CSessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pRoot = std::getenv("TLVV_TEST_TMPDIR");
        const std::string strRoot = pRoot != nullptr && *pRoot != '\0' ? pRoot : "/tmp";
        std::filesystem::create_directories(strRoot);
        std::string strTemplate = strRoot + "/session_XXXXXX";
        ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
        m_strDir = strTemplate;
        ::setenv("TLVV_PLATFORM_ROOT", (m_strDir + "/platform").c_str(), 1);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(m_strDir, error);
    }

    const std::string& Directory() const { return m_strDir; }
    std::string PathOf(const std::string& strName) const { return m_strDir + "/" + strName; }

    // A connection record for the socket, stopped by m_stopFlag.
    std::unique_ptr<ConnectionParams> Params(int hSocket, PortKind nKind = PortKind::Unsecure) {
        auto pParams = std::make_unique<ConnectionParams>();
        ConnectionParams& params = *pParams;
        params.hSocket = hSocket;
        params.pContext = &m_context;
        params.nKind = nKind;
        params.strTempDirectory = m_strDir;
        params.nOption1 = 1;
        params.nOption2 = 1;
        params.nDeltaTransfer = 1;
        return pParams;
    }

    SServerStopFlag m_stopFlag;
    // The server the connections belong to, stopped by m_stopFlag.
    CServerContext m_context{m_stopFlag};

private:
    std::string m_strDir;
};

}  // namespace tlvv::sessiontest
