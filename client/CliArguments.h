// The command line of the tlvv client: a subcommand and its options, parsed
// and checked before anything touches the network, and the help texts.
//
// Pure functions over the arguments; thread-safe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlvv::client {

enum class ECliCommand { Help, Ping, Aliases, Login, Passwd };
enum class ECliPortKind { Plain, Blowfish, Ssl };

struct SCliArguments {
    ECliCommand eCommand = ECliCommand::Help;
    // Help: the subcommand whose help was asked for ("" for the overview).
    std::string strHelpTopic;
    std::string strHost = "127.0.0.1";
    uint16_t nPort = 0;  // the port kind's default once parsed
    ECliPortKind ePortKind = ECliPortKind::Plain;
    std::string strCaFile;
    std::string strAlias;
    std::string strUser;
    std::string strKeyFile;
    bool bPasswordStdin = false;
};

// A command line that cannot be carried out as given.
class CCliUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses argv[1..]; throws CCliUsageError.
SCliArguments ParseCliArguments(const std::vector<std::string>& vecArgs);

// "plain port", "Blowfish port", "SSL port".
std::string PortKindName(ECliPortKind eKind);
uint16_t DefaultPort(ECliPortKind eKind);

// The overview (strTopic empty) or one subcommand's help.
std::string CliHelpText(const std::string& strTopic);

}  // namespace tlvv::client
