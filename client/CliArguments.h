// The command line of the tlvv client: a command from the command table and
// its options, parsed and checked before anything touches the network.
//
// Pure functions over the arguments; thread-safe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "wire/PortKind.h"

namespace tlvv::client {

struct SCliCommand;

struct SCliArguments {
    // The table's entry; never nullptr once parsed. A help request, with
    // `tlvv help` or --help, gets the help command.
    const SCliCommand* pCommand = nullptr;
    // Help: the command whose help was asked for ("" for the overview).
    std::string strHelpTopic;
    std::string strHost = "127.0.0.1";
    uint16_t nPort = 0;  // the port kind's default once parsed
    PortKind ePortKind = PortKind::Unsecure;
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

// Parses argv[1..] against the command table; throws CCliUsageError with
// the text for the user. Options may stand before or after the command.
SCliArguments ParseCliArguments(const std::vector<std::string>& vecArgs);

// The kind's word for --port-kind: "plain", "blowfish", "ssl".
std::string PortKindWord(PortKind eKind);
// The words of every kind for a sentence: "plain, blowfish or ssl".
std::string PortKindWordList();
// "plain port", "Blowfish port", "SSL port".
std::string PortKindName(PortKind eKind);

}  // namespace tlvv::client
