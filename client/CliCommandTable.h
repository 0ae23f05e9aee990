// The tlvv client's commands as a table: one entry per command with its
// name, the option groups it takes, its help texts and the function that
// runs it. The parser, the help texts and the dispatch all read the table,
// so a new command is one entry and its run function (both in
// CliCommands.cpp); a new option is one line in a group here and its field
// in SCliArguments.
//
// Constant data, built on first use; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace tlvv::client {

struct SCliArguments;

// "--name VALUE", or a flag when strValueName is empty.
struct SCliOption {
    std::string strName;
    std::string strValueName;
    std::string strHelp;  // broken into lines where the help shows them
};

// Options that go together, shown together in a command's help.
struct SCliOptionGroup {
    std::string strTitle;  // "Login options"
    std::vector<SCliOption> vecOptions;
};

// --host, --port, --port-kind, --ca: where to connect and what to expect.
const SCliOptionGroup& ConnectionOptions();
// --alias, --user, --key-file, --password-stdin: who logs in, and how.
const SCliOptionGroup& LoginOptions();

struct SCliCommand {
    const char* pName;
    const char* pSummary;  // its line in the overview
    // What follows "usage: tlvv NAME "; each '\n' goes on under the first
    // line. nullptr: the command's help is the overview.
    const char* pSynopsis;
    // The help's paragraph, lines broken with '\n'.
    const char* pDescription;
    // The options it takes, in help order.
    std::vector<const SCliOptionGroup*> vecOptionGroups;
    // Prints, or talks to the server; returns the exit code. Throws
    // CCliUsageError or another exception, which RunCliCommand turns into
    // a message and an exit code.
    int (*fnRun)(const SCliArguments& args);
};

// The command `tlvv help` and the flag --help both stand for.
inline constexpr char kHelpCommand[] = "help";

// Every command, in the overview's order (defined in CliCommands.cpp, beside
// the run functions).
const std::vector<SCliCommand>& CliCommandTable();

// nullptr when there is no such command.
const SCliCommand* FindCliCommand(const std::string& strName);

bool TakesOptionGroup(const SCliCommand& command, const SCliOptionGroup& group);

// The overview (strTopic empty, or a command without a synopsis) or one
// command's help.
std::string CliHelpText(const std::string& strTopic);

}  // namespace tlvv::client
