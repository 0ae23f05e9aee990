// vssadmin: the administrator's command-line tool for source-control
// databases. It creates databases, manages their users and rights, imports a
// directory tree as a project, lists a tree, and installs or removes the
// component's registration. Every command is a thin layer over the
// administration functions or the object model; failures go to standard
// error with the component's description and a non-zero exit code.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "outside/vss/ComRegistration.h"
#include "outside/vss/VssAdmin.h"
#include "outside/vss/VssDatabase.h"
#include "outside/vss/VssErrorInfo.h"
#include "outside/vss/VssInterfaces.h"
#include "platform/TextTrim.h"

namespace {

namespace fs = std::filesystem;
using namespace tlvv::vss;

// Exit codes main returns: 0 on success, 1 when an operation fails (a CFailure or any other
// std::exception), 2 for a usage error or a missing command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Directory trees deeper than this are refused rather than walked.
constexpr int kMaxImportDepth = 100;

// Printed to standard output for --help or "help", and to standard error when no command is given.
constexpr char kUsage[] =
    "usage: vssadmin <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  create <dir> [--password P] [--multiple-checkouts]\n"
    "      Create a database in <dir> with the user Admin (password P).\n"
    "  adduser <dir> <user> [--password P] [--read-only]\n"
    "  removeuser <dir> <user>\n"
    "  passwd <dir> <user> [--password P]\n"
    "  rights <dir> <user> <$/project> <bits>\n"
    "      Set the user's rights in a project: the sum of 1 read, 2 check out/in,\n"
    "      4 add/rename/remove, 8 destroy; \"inherit\" drops the project's own setting.\n"
    "  users <dir>\n"
    "      List the users and their default rights.\n"
    "  import <dir> <local folder> <$/project> [--user U] [--password P]\n"
    "      Add the folder's files and subfolders to the project (made when missing);\n"
    "      each file is stored as text or binary as its contents say.\n"
    "  tree <dir> [$/project] [--user U] [--password P]\n"
    "      Print the project tree with the version number of every item.\n"
    "  register [--older]\n"
    "      Install the component on this machine (--older: without the newer\n"
    "      database interface).\n"
    "  unregister\n"
    "      Remove the component's installation.\n"
    "\n"
    "<dir> is the database folder or its srcsafe.ini. A password not given with\n"
    "--password is read from standard input (one line). import and tree log in as\n"
    "U (default Admin).\n";

// The first word not starting with "--" is the command, and the later such words are positional in
// their order; options may appear anywhere among them.
struct SArguments {
    std::string strCommand;
    std::vector<std::string> vecPositional;
    std::map<std::string, std::string> mapValues;  // options with a value
    std::set<std::string> setFlags;                // options without one
};

// Thrown for a malformed command line; main prints its text with a hint to run --help and exits
// with kExitUsage.
class CUsageError {
public:
    explicit CUsageError(std::string strText) : m_strText(std::move(strText)) {}
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
};

// A failed operation; the text is complete.
class CFailure {
public:
    explicit CFailure(std::string strText) : m_strText(std::move(strText)) {}
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
};

// Only these two options take the next argument as their value; every other "--word" becomes a
// flag, whether or not any command accepts it, and Require rejects it later.
bool TakesValue(const std::string& strOption) {
    return strOption == "--password" || strOption == "--user";
}

SArguments ParseArguments(int argc, char** argv) {
    SArguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        // A bare "--" fails the size check, so it becomes the command or a positional argument
        // rather than an option.
        if (strArg.rfind("--", 0) == 0 && strArg.size() > 2) {
            if (TakesValue(strArg)) {
                if (i + 1 >= argc) {
                    throw CUsageError(strArg + " needs a value");
                }
                // Example: "--user bob" stores "bob" under "--user"; a repeated valued option
                // keeps its last value, because the map entry is overwritten.
                args.mapValues[strArg] = argv[++i];
            } else {
                args.setFlags.insert(strArg);
            }
        } else if (args.strCommand.empty()) {
            args.strCommand = strArg;
        } else {
            args.vecPositional.push_back(strArg);
        }
    }
    return args;
}

// Refuses options the command does not take and a wrong number of arguments.
void Require(const SArguments& args, size_t nMin, size_t nMax, const std::set<std::string>& setAllowed) {
    // Valued options and flags are checked against the same allowed set, and the first unknown one
    // is reported.
    for (const auto& [strOption, strValue] : args.mapValues) {
        if (setAllowed.count(strOption) == 0) {
            throw CUsageError(args.strCommand + " does not take " + strOption);
        }
    }
    for (const std::string& strOption : args.setFlags) {
        if (setAllowed.count(strOption) == 0) {
            throw CUsageError(args.strCommand + " does not take " + strOption);
        }
    }
    // nMin and nMax count positional arguments after the command; Run relies on this check to
    // index vecPositional with no further tests.
    if (args.vecPositional.size() < nMin || args.vecPositional.size() > nMax) {
        throw CUsageError("wrong number of arguments for " + args.strCommand);
    }
}

// The description the last failing member or function left.
std::string LastDescription(HRESULT hr) {
    SVssErrorInfo info;
    // Falls back to the HRESULT in hex when no error info is available or its description is
    // empty; for example, hr 0x80004005 gives "failed with 0x80004005".
    if (GetVssErrorInfo(info) && !info.strDescription.empty()) {
        return info.strDescription;
    }
    char szCode[32];
    std::snprintf(szCode, sizeof(szCode), "0x%08X", static_cast<unsigned>(hr));
    return std::string("failed with ") + szCode;
}

// With strWhat, usually a path, the message reads "<what>: <description>"; without it, only the
// description is used.
void Check(HRESULT hr, const std::string& strWhat = {}) {
    if (Failed(hr)) {
        throw CFailure(strWhat.empty() ? LastDescription(hr) : strWhat + ": " + LastDescription(hr));
    }
}

std::string IniPathOf(const std::string& strDatabase) {
    struct stat st {};
    // A path naming a regular file is taken as the ini itself; anything else, including a path
    // that does not exist, counts as the database folder and gets srcsafe.ini appended, so a
    // missing folder is reported by the later call that uses the path.
    if (::stat(strDatabase.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return strDatabase;
    }
    return (fs::path(strDatabase) / "srcsafe.ini").string();
}

// Turns terminal echo off for its lifetime (nothing when not a terminal).
class CEchoOff {
public:
    // Echo is changed only when standard input is a terminal and its settings could be read;
    // m_bActive records whether they must be restored.
    CEchoOff() {
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards any input typed but not yet read when the change takes
            // effect.
            m_bActive = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~CEchoOff() {
        if (m_bActive) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
            // Prints the newline that the user's Enter key did not echo, so later output starts on
            // a fresh line.
            std::cerr << "\n";
        }
    }
    // Copying is deleted so the saved terminal settings are restored exactly once.
    CEchoOff(const CEchoOff&) = delete;
    CEchoOff& operator=(const CEchoOff&) = delete;

private:
    termios m_saved{};
    bool m_bActive = false;
};

// A --password value is used even when it is empty. Otherwise one line is read from standard
// input, with a prompt on standard error only for a terminal, so piped input gets no stray text.
std::string Password(const SArguments& args, const std::string& strUser) {
    const auto it = args.mapValues.find("--password");
    if (it != args.mapValues.end()) {
        return it->second;
    }
    if (::isatty(STDIN_FILENO)) {
        std::cerr << "Password for " << strUser << ": " << std::flush;
    }
    std::string strLine;
    {
        CEchoOff echoOff;
        // Echo is off only inside this block, and the destructor restores it even when the throw
        // below leaves the block. End of input before any line is a failure, but an empty line
        // gives an empty password.
        if (!std::getline(std::cin, strLine)) {
            throw CFailure("no password given (use --password or one line on standard input)");
        }
    }
    // Removes a carriage return left by input with Windows line endings.
    if (!strLine.empty() && strLine.back() == '\r') {
        strLine.pop_back();
    }
    return strLine;
}

std::string UserOption(const SArguments& args) {
    const auto it = args.mapValues.find("--user");
    // Only import and tree log in; they log in as Admin unless --user is given.
    return it != args.mapValues.end() ? it->second : std::string("Admin");
}

CVssPtr<IVSSDatabase> OpenDatabase(const SArguments& args, const std::string& strIniPath) {
    CVssPtr<IVSSDatabase> pDatabase = CreateVssDatabase(false);
    if (!pDatabase) {
        throw CFailure("cannot make a database object");
    }
    const std::string strUser = UserOption(args);
    // The password is asked for the login user, and a failed open is reported with the ini path as
    // prefix.
    Check(pDatabase->Open(strIniPath, strUser, Password(args, strUser)), strIniPath);
    return pDatabase;
}

std::string ChildSpec(const std::string& strProject, const std::string& strName) {
    // Example: "$/" with "a" gives "$/a", and "$/p" with "a" gives "$/p/a".
    return strProject.back() == '/' ? strProject + strName : strProject + "/" + strName;
}

// The item at a path, or empty when there is none (other failures throw).
CVssPtr<IVSSItem> FindItem(IVSSDatabase* pDatabase, const std::string& strSpec) {
    CVssPtr<IVSSItem> pItem;
    const HRESULT hr = pDatabase->get_VSSItem(strSpec, kVssFalse, pItem.Out());
    if (Succeeded(hr)) {
        return pItem;
    }
    SVssErrorInfo info;
    GetVssErrorInfo(info);
    return nullptr;
}

// Callers compare the returned code with kVssItemProject and kVssItemFile; a failed read throws.
int32_t TypeOf(IVSSItem* pItem) {
    int32_t nType = 0;
    Check(pItem->get_Type(&nType));
    return nType;
}

// The project at strSpec, making it (and missing projects above it) when absent.
CVssPtr<IVSSItem> EnsureProject(IVSSDatabase* pDatabase, const std::string& strSpec) {
    if (strSpec.empty() || strSpec[0] != '$') {
        throw CFailure(strSpec + ": a project path begins with \"$/\"");
    }
    std::string strTrimmed = strSpec;
    tlvv::platform::TrimTrailingSlashes(strTrimmed, 2);
    if (CVssPtr<IVSSItem> pItem = FindItem(pDatabase, strTrimmed)) {
        // An existing file at the path stops the import instead of being treated as a project.
        if (TypeOf(pItem.Get()) != kVssItemProject) {
            throw CFailure(strTrimmed + " is a file, not a project");
        }
        return pItem;
    }
    // Example: for a missing "$/a/b" the last slash is at index 3, so the parent is "$/a" and the
    // new name "b"; for "$/a" the slash is at index 1, so the parent is "$/". The recursion climbs
    // until it finds an existing project, then creates each level on the way back down.
    const size_t nSlash = strTrimmed.rfind('/');
    // A path with no slash, or ending in one after trimming, has no name to create and fails here.
    if (nSlash == std::string::npos || nSlash + 1 >= strTrimmed.size()) {
        throw CFailure(strTrimmed + ": not a valid project path");
    }
    const std::string strParent = nSlash <= 1 ? std::string("$/") : strTrimmed.substr(0, nSlash);
    CVssPtr<IVSSItem> pParent = EnsureProject(pDatabase, strParent);
    CVssPtr<IVSSItem> pProject;
    Check(pParent->NewSubproject(strTrimmed.substr(nSlash + 1), "", pProject.Out()), strTrimmed);
    return pProject;
}

struct SImportCounts {
    int nFiles = 0;
    int nProjects = 0;
    int nSkipped = 0;
};

void ImportFolder(IVSSDatabase* pDatabase, const fs::path& folder, const std::string& strProject, int nDepth,
                  SImportCounts& counts) {
    // The imported root folder is depth 0, so at most kMaxImportDepth levels below it are walked.
    if (nDepth > kMaxImportDepth) {
        throw CFailure(folder.string() + ": folders nested too deeply");
    }
    std::vector<fs::directory_entry> vecEntries;
    // Entries are collected and sorted by path first, so items are added in the same order on
    // every run; an iterator failure throws filesystem_error, which Run turns into a CFailure.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        vecEntries.push_back(entry);
    }
    std::sort(vecEntries.begin(), vecEntries.end());
    // The project is made before its children are added, so an empty folder still gives a project.
    CVssPtr<IVSSItem> pProject = EnsureProject(pDatabase, strProject);
    for (const fs::directory_entry& entry : vecEntries) {
        const std::string strName = entry.path().filename().string();
        const std::string strChild = ChildSpec(strProject, strName);
        // Links are not followed: they could lead anywhere, or in circles.
        if (entry.is_symlink()) {
            std::cerr << "vssadmin: skipped " << entry.path().string() << ": a symbolic link\n";
            ++counts.nSkipped;
        } else if (entry.is_directory()) {
            // Whether the subproject existed is checked before the recursion, which creates it, so
            // only newly made projects are counted.
            const bool bExisted = static_cast<bool>(FindItem(pDatabase, strChild));
            ImportFolder(pDatabase, entry.path(), strChild, nDepth + 1, counts);
            counts.nProjects += bExisted ? 0 : 1;
        } else if (entry.is_regular_file()) {
            CVssPtr<IVSSItem> pFile;
            // No kind flag: the component stores it as binary when its contents say so.
            Check(pProject->Add(entry.path().string(), "", 0, pFile.Out()), strChild);
            // Counted only after Add succeeded, since a failed Add throws first.
            ++counts.nFiles;
        } else {
            // Devices, sockets, pipes and other entries that are not regular files are reported
            // and counted as skipped, not as failures.
            std::cerr << "vssadmin: skipped " << entry.path().string() << ": not a regular file\n";
            ++counts.nSkipped;
        }
    }
}

// Prints one line per item: two spaces of indent per level, the label, a trailing "/" for projects
// below the root, then the version and, for files, text or binary. Example: the file a.c at depth
// 1, version 3, prints "  a.c  v3  text".
void PrintTree(IVSSItem* pItem, const std::string& strLabel, int nDepth) {
    const int32_t nType = TypeOf(pItem);
    int32_t nVersion = 0;
    Check(pItem->get_VersionNumber(&nVersion));
    std::string strLine(static_cast<size_t>(nDepth) * 2, ' ');
    strLine += strLabel;
    if (nType == kVssItemProject && nDepth > 0) {
        strLine += "/";
    }
    strLine += "  v" + std::to_string(nVersion);
    if (nType == kVssItemFile) {
        VssBool bBinary = kVssFalse;
        Check(pItem->get_Binary(&bBinary));
        strLine += bBinary ? "  binary" : "  text";
    }
    std::cout << strLine << "\n";
    if (nType != kVssItemProject) {
        return;
    }
    CVssPtr<IVSSItems> pItems;
    Check(pItem->get_Items(kVssFalse, pItems.Out()));
    int32_t nCount = 0;
    Check(pItems->get_Count(&nCount));
    // The collection index is 1-based, so i runs from 1 through nCount.
    for (int32_t i = 1; i <= nCount; ++i) {
        CVssPtr<IVSSItem> pChild;
        Check(pItems->get_Item(CVssVariant::FromInt32(i), pChild.Out()));
        std::string strName;
        Check(pChild->get_Name(&strName));
        PrintTree(pChild.Get(), strName, nDepth + 1);
    }
}

// At most two digits are taken, so std::stoi cannot overflow; signs, spaces and other characters
// are refused before it, and a value above kVssRightsAll after it. Example: "12" passes, "016" is
// refused for its length.
int32_t ParseRights(const std::string& strBits) {
    if (strBits.empty() || strBits.size() > 2 ||
        !std::all_of(strBits.begin(), strBits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw CUsageError("rights are a number from 0 to 15, or \"inherit\": " + strBits);
    }
    const int32_t nRights = std::stoi(strBits);
    if (nRights > kVssRightsAll) {
        throw CUsageError("rights are a number from 0 to 15, or \"inherit\": " + strBits);
    }
    return nRights;
}

// Each branch calls Require before reading vecPos, so the indices it uses are in range.
int Run(const SArguments& args) {
    const std::string& strCommand = args.strCommand;
    const std::vector<std::string>& vecPos = args.vecPositional;
    if (strCommand == "create") {
        Require(args, 1, 1, {"--password", "--multiple-checkouts"});
        std::string strIni;
        // The password given here is Admin's; the function reports the ini path it wrote through
        // strIni.
        Check(CreateVssDatabaseFolder(vecPos[0], Password(args, "Admin"),
                                      args.setFlags.count("--multiple-checkouts") > 0, &strIni),
              vecPos[0]);
        std::cout << "created " << strIni << "\n";
    } else if (strCommand == "adduser") {
        Require(args, 2, 2, {"--password", "--read-only"});
        Check(AdminAddUser(IniPathOf(vecPos[0]), vecPos[1], Password(args, vecPos[1]),
                           args.setFlags.count("--read-only") > 0));
    } else if (strCommand == "removeuser") {
        Require(args, 2, 2, {});
        Check(AdminRemoveUser(IniPathOf(vecPos[0]), vecPos[1]));
    } else if (strCommand == "passwd") {
        Require(args, 2, 2, {"--password"});
        Check(AdminSetPassword(IniPathOf(vecPos[0]), vecPos[1], Password(args, vecPos[1])));
    } else if (strCommand == "rights") {
        Require(args, 4, 4, {});
        // The exact word "inherit" removes the project's own setting; any other fourth argument
        // must parse as rights bits.
        if (vecPos[3] == "inherit") {
            Check(AdminRemoveProjectRights(IniPathOf(vecPos[0]), vecPos[1], vecPos[2]));
        } else {
            Check(AdminSetProjectRights(IniPathOf(vecPos[0]), vecPos[1], vecPos[2], ParseRights(vecPos[3])));
        }
    } else if (strCommand == "users") {
        Require(args, 1, 1, {});
        std::vector<SVssUserInfo> vecUsers;
        Check(AdminListUsers(IniPathOf(vecPos[0]), &vecUsers));
        for (const SVssUserInfo& user : vecUsers) {
            // Default rights print as a plain number, the sum of the bits listed in the usage
            // text.
            std::cout << user.strName << "  " << user.nDefaultRights << "\n";
        }
    } else if (strCommand == "import") {
        Require(args, 3, 3, {"--user", "--password"});
        std::error_code error;
        // The folder is checked before the database is opened, so a bad folder fails without
        // asking for a password; the error_code keeps is_directory from throwing.
        if (!fs::is_directory(vecPos[1], error)) {
            throw CFailure(vecPos[1] + ": not a folder");
        }
        CVssPtr<IVSSDatabase> pDatabase = OpenDatabase(args, IniPathOf(vecPos[0]));
        SImportCounts counts;
        try {
            // The import starts at depth 0, with vecPos[2] as the root project, created with its
            // parents when missing.
            ImportFolder(pDatabase.Get(), vecPos[1], vecPos[2], 0, counts);
        } catch (const fs::filesystem_error& e) {
            throw CFailure(e.what());
        }
        std::cout << "imported " << counts.nFiles << " files and " << counts.nProjects << " projects into "
                  << vecPos[2]
                  << (counts.nSkipped > 0 ? " (" + std::to_string(counts.nSkipped) + " skipped)" : "")
                  << "\n";
    } else if (strCommand == "tree") {
        Require(args, 1, 2, {"--user", "--password"});
        CVssPtr<IVSSDatabase> pDatabase = OpenDatabase(args, IniPathOf(vecPos[0]));
        // With no project argument the whole tree from "$/" is printed, and the root is labelled
        // with its full spec.
        const std::string strSpec = vecPos.size() > 1 ? vecPos[1] : std::string("$/");
        CVssPtr<IVSSItem> pItem;
        Check(pDatabase->get_VSSItem(strSpec, kVssFalse, pItem.Out()));
        std::string strLabel;
        Check(pItem->get_Spec(&strLabel));
        PrintTree(pItem.Get(), strLabel, 0);
    } else if (strCommand == "register") {
        Require(args, 0, 0, {"--older"});
        // The flag is inverted: register installs the newer database interface unless --older is
        // given.
        const bool bNewer = args.setFlags.count("--older") == 0;
        if (!RegisterVssComponent(bNewer)) {
            // errno is read straight after the call, so the text describes what that call left.
            throw CFailure(std::string("cannot write the registry: ") + std::strerror(errno));
        }
        std::cout << (bNewer ? "registered, with the newer database interface\n"
                             : "registered, without the newer database interface\n");
    } else if (strCommand == "unregister") {
        Require(args, 0, 0, {});
        if (!UnregisterVssComponent()) {
            throw CFailure(std::string("cannot write the registry: ") + std::strerror(errno));
        }
        std::cout << "unregistered\n";
    } else {
        throw CUsageError("unknown command: " + strCommand);
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const SArguments args = ParseArguments(argc, argv);
        // --help is honoured with any command and before any checks, so "vssadmin import --help"
        // prints the usage instead of running.
        if (args.setFlags.count("--help") > 0 || args.strCommand == "help") {
            std::cout << kUsage;
            return kExitOk;
        }
        if (args.strCommand.empty()) {
            std::cerr << kUsage;
            return kExitUsage;
        }
        // Exceptions are sorted by kind: usage errors exit 2 with a hint, while CFailure and other
        // standard exceptions exit 1.
        return Run(args);
    } catch (const CUsageError& e) {
        std::cerr << "vssadmin: " << e.Text() << "\n"
                  << "Try 'vssadmin --help'.\n";
        return kExitUsage;
    } catch (const CFailure& e) {
        std::cerr << "vssadmin: " << e.Text() << "\n";
        return kExitFailed;
    } catch (const std::exception& e) {
        // Catches other standard exceptions, such as std::bad_alloc, and reports them as failures.
        std::cerr << "vssadmin: " << e.what() << "\n";
        return kExitFailed;
    }
}
