// Where the parts of a database live, and the settings its srcsafe.ini holds.
//
// A database is a folder: "srcsafe.ini" (the path callers name the database
// by), "data/vss.db" (the store), "data/<L>/<PHYSNAME>.a" (one project file
// per project, L being the first letter of its physical name) and
// "data/projects.lock" (serialises project-file writers across processes).
#pragma once

#include <string>

namespace tlvv::vss {

struct SDatabaseFolder {
    std::string strIniPath;
    std::string strFolder;  // the directory of strIniPath

    static SDatabaseFolder FromIniPath(const std::string& strIniPath);

    std::string DataDirectory() const;
    std::string StorePath() const;
    std::string LockPath() const;
    // strPhysName must be a valid physical name (IsPhysicalName).
    std::string ProjectFilePath(const std::string& strPhysName) const;
};

struct SDatabaseSettings {
    bool bMultipleCheckouts = false;  // "Multiple_Checkouts = Yes"
    std::string strDatabaseName;      // "Database_Name", may be empty
};

// The srcsafe.ini file is untrusted: it must be a regular file of at most
// kMaxIniSize bytes. Only "key = value" lines before the first section header
// count; keys compare without regard to letter case, the first one wins, and
// surrounding blanks and one pair of quotes are dropped. Throws
// kVssErrCannotOpenDatabase when the file cannot be read.
constexpr size_t kMaxIniSize = 1 << 20;
SDatabaseSettings ReadDatabaseSettings(const std::string& strIniPath);
SDatabaseSettings ParseDatabaseSettings(const std::string& strText);

// The text of a new srcsafe.ini.
std::string ComposeDatabaseSettings(bool bMultipleCheckouts);

}  // namespace tlvv::vss
