// The administrator's functions: create a database folder and manage its
// users, passwords and rights. They act on the database directly (whoever
// can write the database folder administers it), without a login. Each
// returns a result code and, on failure, leaves the description in the
// calling thread's error information (VssErrorInfo.h). Thread-safe; each call
// opens and closes its own connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/vss/VssTypes.h"

namespace tlvv::vss {

// Creates a database in strFolder (made when missing; it must not hold one
// yet): srcsafe.ini, data/ with the store, the root project "$/" and the user
// "Admin" with every right. *pIniPath (optional) receives the srcsafe.ini path.
HRESULT CreateVssDatabaseFolder(const std::string& strFolder, const std::string& strAdminPassword,
                                bool bMultipleCheckouts, std::string* pIniPath = nullptr);

// Read-only users get only the read right by default; others get all four.
HRESULT AdminAddUser(const std::string& strIniPath, const std::string& strName,
                     const std::string& strPassword, bool bReadOnly);
HRESULT AdminRemoveUser(const std::string& strIniPath, const std::string& strName);
HRESULT AdminSetPassword(const std::string& strIniPath, const std::string& strName,
                         const std::string& strPassword);
HRESULT AdminSetDefaultRights(const std::string& strIniPath, const std::string& strName, int32_t nRights);
HRESULT AdminSetProjectRights(const std::string& strIniPath, const std::string& strName,
                              const std::string& strProject, int32_t nRights);
HRESULT AdminRemoveProjectRights(const std::string& strIniPath, const std::string& strName,
                                 const std::string& strProject);

struct SVssUserInfo {
    std::string strName;
    int32_t nDefaultRights = 0;
};
HRESULT AdminListUsers(const std::string& strIniPath, std::vector<SVssUserInfo>* pUsers);

// Rewrites every project file from the store (after damage to the files).
HRESULT AdminRewriteProjectFiles(const std::string& strIniPath);

}  // namespace tlvv::vss
