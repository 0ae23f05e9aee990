#include "client/CliArguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "client/CliCommandTable.h"

namespace tlvv::client {
namespace {

struct SPortKindNames {
    PortKind eKind;
    const char* pWord;
    const char* pName;
};
constexpr SPortKindNames kPortKindNames[] = {
    {PortKind::Unsecure, "plain", "plain port"},
    {PortKind::Blowfish, "blowfish", "Blowfish port"},
    {PortKind::Ssl, "ssl", "SSL port"},
};
static_assert(std::size(kPortKindNames) == std::size(kAllPortKinds), "every port kind needs its names");

const SPortKindNames& NamesOf(PortKind eKind) {
    for (const SPortKindNames& names : kPortKindNames) {
        if (names.eKind == eKind) {
            return names;
        }
    }
    return kPortKindNames[0];
}

// --help is the parser's own: every command takes it, and no group lists it.
const SCliOption kHelpOption{"--help", "", ""};
constexpr char kHelpShort[] = "-h";

// Every option of every command, once, in table order.
const std::vector<const SCliOption*>& AllOptions() {
    static const std::vector<const SCliOption*> vecOptions = [] {
        std::vector<const SCliOption*> vecAll;
        std::set<std::string> setSeen;
        for (const SCliCommand& command : CliCommandTable()) {
            for (const SCliOptionGroup* pGroup : command.vecOptionGroups) {
                for (const SCliOption& option : pGroup->vecOptions) {
                    if (setSeen.insert(option.strName).second) {
                        vecAll.push_back(&option);
                    }
                }
            }
        }
        return vecAll;
    }();
    return vecOptions;
}

// An option of the table, or --help; nullptr for any other word.
const SCliOption* FindOption(const std::string& strName) {
    if (strName == kHelpOption.strName) {
        return &kHelpOption;
    }
    for (const SCliOption* pOption : AllOptions()) {
        if (pOption->strName == strName) {
            return pOption;
        }
    }
    return nullptr;
}

bool TakesOption(const SCliCommand& command, const std::string& strName) {
    for (const SCliOptionGroup* pGroup : command.vecOptionGroups) {
        for (const SCliOption& option : pGroup->vecOptions) {
            if (option.strName == strName) {
                return true;
            }
        }
    }
    return false;
}

// The words for CLI11, and the refusals where its conventions are not
// ours, in the order the words come. Our options take exactly one value,
// and the word after "--name" is its value whatever it looks like (as
// CLI11 reads it). CLI11 would read "--name=" as "--name" and take the
// next word for its value: the value stays empty, to be refused as such.
// It would accept a flag's value ("--password-stdin=true"), read the words
// after "--" as arguments and split short options ("-hx" is "-h -x"); no
// command takes any of those.
std::vector<std::string> PrepareWords(const std::vector<std::string>& vecArgs) {
    std::vector<std::string> vecWords;
    const SCliOption* pValueDue = nullptr;  // the option that takes the next word
    for (const std::string& strWord : vecArgs) {
        if (pValueDue != nullptr) {
            vecWords.push_back(strWord);
            pValueDue = nullptr;
            continue;
        }
        const bool bShort = strWord.size() > 1 && strWord[0] == '-' && strWord[1] != '-';
        if (strWord == "--" || (bShort && strWord != kHelpShort)) {
            throw CCliUsageError("unknown option " + strWord);
        }
        const std::size_t nEquals = strWord.find('=');
        const SCliOption* pOption = FindOption(strWord.substr(0, nEquals));
        if (pOption != nullptr && pOption->strValueName.empty() && nEquals != std::string::npos) {
            throw CCliUsageError(pOption->strName + " takes no value");
        }
        if (pOption != nullptr && !pOption->strValueName.empty()) {
            if (nEquals == std::string::npos) {
                pValueDue = pOption;
            } else if (nEquals + 1 == strWord.size()) {
                vecWords.push_back(pOption->strName);
                vecWords.emplace_back();
                continue;
            }
        }
        vecWords.push_back(strWord);
    }
    if (pValueDue != nullptr) {
        throw CCliUsageError(pValueDue->strName + " needs a value");
    }
    return vecWords;
}

// The command line as CLI11 splits it, before any check of ours.
struct STokens {
    const SCliCommand* pCommand = nullptr;
    // Unknown options, and words before the command (none given: all words).
    std::vector<std::string> vecStray;
    // Unknown options and words after the command.
    std::vector<std::string> vecAfterCommand;
    // Each option as given, in order; no value for a flag.
    std::vector<std::pair<std::string, std::optional<std::string>>> vecGiven;
};

using OptionMap = std::map<const CLI::Option*, const SCliOption*>;

// Every option of the table, and --help, on one level of the command line:
// options may stand before the command as well as after it, and which
// command takes which option is checked against the table afterwards.
void AddOptions(CLI::App& level, OptionMap& mapOptions) {
    level.set_help_flag();  // the help texts come from the table
    level.allow_extras();   // unknown words get our messages
    level.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);  // "given twice" is ours
    for (const SCliOption* pOption : AllOptions()) {
        CLI::Option* pCliOption = pOption->strValueName.empty()
                                      ? level.add_flag(pOption->strName)->disable_flag_override()
                                      : level.add_option(pOption->strName);
        mapOptions[pCliOption] = pOption;
    }
    mapOptions[level.add_flag(kHelpShort + ("," + kHelpOption.strName))->disable_flag_override()] =
        &kHelpOption;
}

// Appends each option given on the level, in order.
void CollectGiven(const CLI::App& level, const OptionMap& mapOptions, STokens& tokens) {
    std::map<const CLI::Option*, std::size_t> mapSeen;
    for (const CLI::Option* pCliOption : level.parse_order()) {
        const SCliOption& option = *mapOptions.at(pCliOption);
        const std::size_t nSeen = mapSeen[pCliOption]++;
        if (option.strValueName.empty()) {
            tokens.vecGiven.emplace_back(option.strName, std::nullopt);
        } else {
            tokens.vecGiven.emplace_back(option.strName, pCliOption->results().at(nSeen));
        }
    }
}

STokens Tokenize(const std::vector<std::string>& vecArgs) {
    CLI::App app("tlvv", "tlvv");
    OptionMap mapOptions;
    AddOptions(app, mapOptions);
    // A second command name is a word after the first.
    app.require_subcommand(0, 1);
    std::vector<std::pair<const SCliCommand*, CLI::App*>> vecCommands;
    for (const SCliCommand& command : CliCommandTable()) {
        CLI::App* pSub = app.add_subcommand(command.pName);
        AddOptions(*pSub, mapOptions);
        vecCommands.emplace_back(&command, pSub);
    }

    std::vector<std::string> vecWords = PrepareWords(vecArgs);
    std::reverse(vecWords.begin(), vecWords.end());
    try {
        app.parse(vecWords);
    } catch (const CLI::ParseError& e) {
        // The prepared words leave CLI11 nothing to refuse; should it, its
        // own text is the best there is.
        throw CCliUsageError(e.what());
    }

    STokens tokens;
    tokens.vecStray = app.remaining();
    CollectGiven(app, mapOptions, tokens);
    for (const auto& [pCommand, pSub] : vecCommands) {
        if (pSub->parsed()) {
            tokens.pCommand = pCommand;
            tokens.vecAfterCommand = pSub->remaining();
            CollectGiven(*pSub, mapOptions, tokens);
        }
    }
    return tokens;
}

uint16_t ParsePort(const std::string& strText) {
    unsigned nValue = 0;
    const auto result = std::from_chars(strText.data(), strText.data() + strText.size(), nValue);
    if (strText.empty() || result.ec != std::errc() || result.ptr != strText.data() + strText.size() ||
        nValue == 0 || nValue > 65535) {
        throw CCliUsageError("--port needs a number from 1 to 65535, not '" + strText + "'");
    }
    return static_cast<uint16_t>(nValue);
}

PortKind ParsePortKind(const std::string& strText) {
    for (const SPortKindNames& names : kPortKindNames) {
        if (strText == names.pWord) {
            return names.eKind;
        }
    }
    throw CCliUsageError("--port-kind is " + PortKindWordList() + ", not '" + strText + "'");
}

// The options given, by name.
struct SGiven {
    std::map<std::string, std::string> mapValues;
    std::set<std::string> setFlags;

    bool Has(const std::string& strName) const {
        return mapValues.count(strName) != 0 || setFlags.count(strName) != 0;
    }
    std::string Value(const std::string& strName) const {
        const auto it = mapValues.find(strName);
        return it == mapValues.end() ? std::string() : it->second;
    }
};

// Unknown options first, then options given twice, then words before the
// command: the order the user meets them in the help.
SGiven CheckWords(const STokens& tokens) {
    for (const std::vector<std::string>* pStray : {&tokens.vecStray, &tokens.vecAfterCommand}) {
        for (const std::string& strStray : *pStray) {
            if (strStray.size() > 1 && strStray[0] == '-') {
                throw CCliUsageError("unknown option " + strStray.substr(0, strStray.find('=')));
            }
        }
    }
    SGiven given;
    for (const auto& [strName, optValue] : tokens.vecGiven) {
        if (!optValue) {
            given.setFlags.insert(strName);
        } else if (!given.mapValues.emplace(strName, *optValue).second) {
            throw CCliUsageError(strName + " is given twice");
        }
    }
    if (!tokens.vecStray.empty()) {
        throw CCliUsageError("unknown command '" + tokens.vecStray.front() + "'");
    }
    return given;
}

// Where to connect, and the port kind to expect there.
void ResolveConnection(const SGiven& given, SCliArguments& args) {
    if (given.Has("--host")) {
        args.strHost = given.Value("--host");
        if (args.strHost.empty()) {
            throw CCliUsageError("--host needs a value");
        }
    }
    args.strCaFile = given.Value("--ca");
    // A key file is for the Blowfish port, whose traffic it enciphers.
    const bool bKeyFile = !given.Value("--key-file").empty();
    if (given.Has("--port-kind")) {
        args.ePortKind = ParsePortKind(given.Value("--port-kind"));
        if (bKeyFile && args.ePortKind != PortKind::Blowfish) {
            throw CCliUsageError("--key-file logs in on the " + PortKindName(PortKind::Blowfish) +
                                 ", not with --port-kind " + given.Value("--port-kind"));
        }
    } else if (bKeyFile) {
        args.ePortKind = PortKind::Blowfish;
    }
    if (given.Has("--ca") && (args.strCaFile.empty() || args.ePortKind != PortKind::Ssl)) {
        throw CCliUsageError("--ca names a CA file for --port-kind " + PortKindWord(PortKind::Ssl));
    }
    args.nPort = given.Has("--port") ? ParsePort(given.Value("--port")) : DefaultPortOf(args.ePortKind);
}

// Who logs in: an alias, and a user named or read from the key file.
void ResolveLogin(const std::string& strCommand, const SGiven& given, SCliArguments& args) {
    args.strAlias = given.Value("--alias");
    args.strUser = given.Value("--user");
    args.strKeyFile = given.Value("--key-file");
    args.bPasswordStdin = given.Has("--password-stdin");
    if (args.strAlias.empty()) {
        throw CCliUsageError(strCommand + " needs --alias");
    }
    if (args.strUser.empty() && args.strKeyFile.empty()) {
        throw CCliUsageError(strCommand + " needs --user (or a --key-file that names the user)");
    }
    if (given.Has("--key-file") && args.strKeyFile.empty()) {
        throw CCliUsageError("--key-file needs a file name");
    }
}

}  // namespace

std::string PortKindWord(PortKind eKind) {
    return NamesOf(eKind).pWord;
}

std::string PortKindWordList() {
    std::string strList;
    for (std::size_t n = 0; n < std::size(kPortKindNames); ++n) {
        strList += n == 0 ? "" : n + 1 == std::size(kPortKindNames) ? " or " : ", ";
        strList += kPortKindNames[n].pWord;
    }
    return strList;
}

std::string PortKindName(PortKind eKind) {
    return NamesOf(eKind).pName;
}

SCliArguments ParseCliArguments(const std::vector<std::string>& vecArgs) {
    const STokens tokens = Tokenize(vecArgs);
    const SGiven given = CheckWords(tokens);
    SCliArguments args;
    args.pCommand = FindCliCommand(kHelpCommand);
    const bool bHelp = given.Has(kHelpOption.strName);
    if (tokens.pCommand == nullptr) {
        if (!bHelp || !given.mapValues.empty() || given.setFlags.size() > 1) {
            throw CCliUsageError("no command given");
        }
        return args;
    }
    const SCliCommand& command = *tokens.pCommand;
    const std::vector<std::string>& vecWords = tokens.vecAfterCommand;
    // A request for help ignores every other option.
    if (&command == args.pCommand) {
        if (vecWords.size() > 1 || (vecWords.size() == 1 && FindCliCommand(vecWords[0]) == nullptr)) {
            throw CCliUsageError(std::string(kHelpCommand) + " takes one command name");
        }
        args.strHelpTopic = vecWords.empty() ? "" : vecWords[0];
        return args;
    }
    if (!vecWords.empty()) {
        throw CCliUsageError(std::string(command.pName) + " takes no argument '" + vecWords[0] + "'");
    }
    if (bHelp) {
        args.strHelpTopic = command.pName;
        return args;
    }
    for (const auto& [strName, optValue] : tokens.vecGiven) {
        if (!TakesOption(command, strName)) {
            throw CCliUsageError(std::string(command.pName) + " does not take " + strName);
        }
    }
    args.pCommand = &command;
    ResolveConnection(given, args);
    if (TakesOptionGroup(command, LoginOptions())) {
        ResolveLogin(command.pName, given, args);
    }
    return args;
}

}  // namespace tlvv::client
