/*
 * Builds the help texts from the command table and provides the two option groups that commands
 * share. CliHelpText picks the overview or one command's help, and both lay out their lines
 * through Columns. The option groups are function-local statics built on the first call and
 * returned by reference. TakesOptionGroup compares by address, so a command's vecOptionGroups must
 * hold the very objects ConnectionOptions and LoginOptions return. The connection group's help is
 * built from a default SCliArguments, DefaultPortOf and the port-kind words, so it shows the same
 * defaults the parser starts from.
 */
#include "client/CliCommandTable.h"

#include <algorithm>
#include <cstring>

#include "client/CliArguments.h"

namespace tlvv::client {
namespace {

// Where the text after a command's name, or an option's label, starts; a
// longer name pushes it right.
constexpr std::size_t kCommandColumn = 12;
// Both columns count the two-space indent. "  --alias NAME" is 14 characters, so 13 spaces bring
// its text to column 27.
constexpr std::size_t kOptionColumn = 27;

// strText after strLabel from the column on, each further line of strText
// indented to the column.
std::string Columns(const std::string& strLabel, const std::string& strText, std::size_t nColumn) {
    std::string strLine = "  " + strLabel;
    // The gap is at least two spaces. For example, a 26-character label line gets max(27, 28) - 26
    // = 2 spaces, and its text starts at 28 instead of 27.
    strLine.append(std::max(nColumn, strLine.size() + 2) - strLine.size(), ' ');
    // Further lines are indented to where the text actually started, so they stay aligned even
    // when a long label pushed the first line right.
    const std::size_t nIndent = strLine.size();
    for (const char c : strText) {
        strLine += c;
        if (c == '\n') {
            strLine.append(nIndent, ' ');
        }
    }
    return strLine + "\n";
}

std::string GroupHelp(const SCliOptionGroup& group) {
    std::string strText = group.strTitle + ":\n";
    for (const SCliOption& option : group.vecOptions) {
        // A flag shows its name alone; an option with a value shows both, as in "--key-file
        // FILE.sek".
        const std::string strLabel =
            option.strValueName.empty() ? option.strName : option.strName + " " + option.strValueName;
        strText += Columns(strLabel, option.strHelp, kOptionColumn);
    }
    return strText;
}

std::string Overview() {
    std::size_t nColumn = kCommandColumn;
    for (const SCliCommand& command : CliCommandTable()) {
        // The column is the longest name plus 4 (two for the indent, two for the gap), but never
        // less than 12. "aliases" gives 11, so the column stays 12.
        nColumn = std::max(nColumn, std::strlen(command.pName) + 4);
    }
    std::string strText = "usage: tlvv <command> [options]\n\nCommands:\n";
    for (const SCliCommand& command : CliCommandTable()) {
        strText += Columns(command.pName, command.pSummary, nColumn);
    }
    return strText +
           "\n"
           "Run 'tlvv <command> --help' for a command's options.\n"
           "Exit codes: 0 success, 1 the server refused, 2 a usage error, 3 the connection failed.\n";
}

std::string CommandHelp(const SCliCommand& command) {
    std::string strText = std::string("usage: tlvv ") + command.pName + " ";
    // Continuation lines of the synopsis line up under its first word. For login that is the 18
    // characters of "usage: tlvv login ".
    const std::size_t nIndent = strText.size();
    for (const char* p = command.pSynopsis; *p != '\0'; ++p) {
        strText += *p;
        if (*p == '\n') {
            strText.append(nIndent, ' ');
        }
    }
    // The description and each option group are separated by blank lines, in the order of
    // vecOptionGroups.
    strText += std::string("\n\n") + command.pDescription + "\n";
    for (const SCliOptionGroup* pGroup : command.vecOptionGroups) {
        strText += "\n" + GroupHelp(*pGroup);
    }
    return strText;
}

}  // namespace

const SCliOptionGroup& ConnectionOptions() {
    static const SCliOptionGroup group = [] {
        std::string strPorts;
        // The ports are listed in kAllPortKinds order, giving "8877 plain, 8878 blowfish, 8879
        // ssl" in the help.
        for (const PortKind eKind : kAllPortKinds) {
            strPorts += (strPorts.empty() ? "" : ", ") + std::to_string(DefaultPortOf(eKind)) + " " +
                        PortKindWord(eKind);
        }
        return SCliOptionGroup{
            "Connection options",
            {
                {"--host", "HOST", "server address (default " + SCliArguments().strHost + ")"},
                {"--port", "N", "server port (default " + strPorts + ")"},
                {"--port-kind", "KIND",
                 PortKindWordList() + " (default " + PortKindWord(SCliArguments().ePortKind) +
                     "); the server must\nannounce the same kind, or nothing is sent"},
                {"--ca", "FILE", "ssl: the server's certificate must chain to this CA file"},
            }};
    }();
    return group;
}

const SCliOptionGroup& LoginOptions() {
    static const SCliOptionGroup group{
        "Login options",
        {
            {"--alias", "NAME", "the database alias (required)"},
            {"--user", "NAME", "the user (default with --key-file: the key file's user)"},
            {"--key-file", "FILE.sek",
             "log in with the user's Blowfish key (implies the\n"
             "blowfish port kind); traffic after the login is\n"
             "enciphered under that key"},
            {"--password-stdin", "",
             "read the password from the first line of standard input\n"
             "(passwd: the new password from the second line);\n"
             "otherwise it is asked for on the terminal"},
        }};
    return group;
}

const SCliCommand* FindCliCommand(const std::string& strName) {
    for (const SCliCommand& command : CliCommandTable()) {
        if (strName == command.pName) {
            return &command;
        }
    }
    return nullptr;
}

// This is a pointer comparison, so a copy of a group with equal contents does not count as taken.
bool TakesOptionGroup(const SCliCommand& command, const SCliOptionGroup& group) {
    return std::find(command.vecOptionGroups.begin(), command.vecOptionGroups.end(), &group) !=
           command.vecOptionGroups.end();
}

std::string CliHelpText(const std::string& strTopic) {
    const SCliCommand* pCommand = FindCliCommand(strTopic);
    // An unknown topic also gets the overview, so CliHelpText("fetch") and CliHelpText("") return
    // the same text.
    if (pCommand == nullptr || pCommand->pSynopsis == nullptr) {
        return Overview();
    }
    return CommandHelp(*pCommand);
}

}  // namespace tlvv::client
