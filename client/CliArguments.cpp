#include "client/CliArguments.h"

#include <charconv>
#include <map>
#include <set>

namespace tlvv::client {
namespace {

const std::map<std::string, ECliCommand> kCommands = {
    {"help", ECliCommand::Help},   {"ping", ECliCommand::Ping},     {"aliases", ECliCommand::Aliases},
    {"login", ECliCommand::Login}, {"passwd", ECliCommand::Passwd},
};

const std::set<std::string> kConnectionOptions = {"--host", "--port", "--port-kind", "--ca"};
const std::set<std::string> kLoginOptions = {"--alias", "--user", "--key-file", "--password-stdin"};
const std::set<std::string> kFlags = {"--password-stdin", "--help"};

constexpr char kOverview[] =
    "usage: tlvv <command> [options]\n"
    "\n"
    "Commands:\n"
    "  ping      check that the server answers on a port\n"
    "  aliases   list the server's database aliases\n"
    "  login     log in to a database alias and show the password policy's reply\n"
    "  passwd    log in, then change the password\n"
    "  help      show this text, or a command's help (tlvv help <command>)\n"
    "\n"
    "Run 'tlvv <command> --help' for a command's options.\n"
    "Exit codes: 0 success, 1 the server refused, 2 a usage error, 3 the connection failed.\n";

constexpr char kConnectionHelp[] =
    "Connection options:\n"
    "  --host HOST              server address (default 127.0.0.1)\n"
    "  --port N                 server port (default 8877 plain, 8878 blowfish, 8879 ssl)\n"
    "  --port-kind KIND         plain, blowfish or ssl (default plain); the server must\n"
    "                           announce the same kind, or nothing is sent\n"
    "  --ca FILE                ssl: the server's certificate must chain to this CA file\n";

constexpr char kLoginHelp[] =
    "Login options:\n"
    "  --alias NAME             the database alias (required)\n"
    "  --user NAME              the user (default with --key-file: the key file's user)\n"
    "  --key-file FILE.sek      log in with the user's Blowfish key (implies the\n"
    "                           blowfish port kind); traffic after the login is\n"
    "                           enciphered under that key\n"
    "  --password-stdin         read the password from the first line of standard input\n"
    "                           (passwd: the new password from the second line);\n"
    "                           otherwise it is asked for on the terminal\n";

std::string CommandHelp(const std::string& strTopic) {
    if (strTopic == "ping") {
        return std::string(
                   "usage: tlvv ping [connection options]\n\n"
                   "Connects, greets and pings; prints the port kind the server announced.\n\n") +
               kConnectionHelp;
    }
    if (strTopic == "aliases") {
        return std::string(
                   "usage: tlvv aliases [connection options]\n\n"
                   "Prints the server's database aliases, one a line, without logging in.\n\n") +
               kConnectionHelp;
    }
    if (strTopic == "login") {
        return std::string(
                   "usage: tlvv login --alias NAME [--user NAME] [--key-file FILE.sek]\n"
                   "                  [--password-stdin] [connection options]\n\n"
                   "Logs in and prints the server's reply: its text, whether the password\n"
                   "must be changed now, and the days until it expires.\n\n") +
               kLoginHelp + "\n" + kConnectionHelp;
    }
    if (strTopic == "passwd") {
        return std::string(
                   "usage: tlvv passwd --alias NAME [--user NAME] [--key-file FILE.sek]\n"
                   "                   [--password-stdin] [connection options]\n\n"
                   "Logs in with the current password, then changes it to the new one\n"
                   "(asked twice on the terminal).\n\n") +
               kLoginHelp + "\n" + kConnectionHelp;
    }
    return kOverview;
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

ECliPortKind ParsePortKind(const std::string& strText) {
    if (strText == "plain") {
        return ECliPortKind::Plain;
    }
    if (strText == "blowfish") {
        return ECliPortKind::Blowfish;
    }
    if (strText == "ssl") {
        return ECliPortKind::Ssl;
    }
    throw CCliUsageError("--port-kind is plain, blowfish or ssl, not '" + strText + "'");
}

}  // namespace

std::string PortKindName(ECliPortKind eKind) {
    switch (eKind) {
        case ECliPortKind::Blowfish:
            return "Blowfish port";
        case ECliPortKind::Ssl:
            return "SSL port";
        case ECliPortKind::Plain:
            break;
    }
    return "plain port";
}

uint16_t DefaultPort(ECliPortKind eKind) {
    switch (eKind) {
        case ECliPortKind::Blowfish:
            return 8878;
        case ECliPortKind::Ssl:
            return 8879;
        case ECliPortKind::Plain:
            break;
    }
    return 8877;
}

std::string CliHelpText(const std::string& strTopic) {
    return CommandHelp(strTopic);
}

SCliArguments ParseCliArguments(const std::vector<std::string>& vecArgs) {
    std::string strCommand;
    std::vector<std::string> vecPositional;
    std::map<std::string, std::string> mapValues;
    std::set<std::string> setFlags;
    for (std::size_t i = 0; i < vecArgs.size(); ++i) {
        const std::string& strArg = vecArgs[i] == "-h" ? std::string("--help") : vecArgs[i];
        if (strArg.size() > 2 && strArg.compare(0, 2, "--") == 0) {
            const std::size_t nEquals = strArg.find('=');
            const std::string strName = strArg.substr(0, nEquals);
            const bool bKnown = kFlags.count(strName) != 0 || kConnectionOptions.count(strName) != 0 ||
                                kLoginOptions.count(strName) != 0;
            if (!bKnown) {
                throw CCliUsageError("unknown option " + strName);
            }
            if (kFlags.count(strName) != 0) {
                if (nEquals != std::string::npos) {
                    throw CCliUsageError(strName + " takes no value");
                }
                setFlags.insert(strName);
                continue;
            }
            std::string strValue;
            if (nEquals != std::string::npos) {
                strValue = strArg.substr(nEquals + 1);
            } else if (i + 1 < vecArgs.size()) {
                strValue = vecArgs[++i];
            } else {
                throw CCliUsageError(strName + " needs a value");
            }
            if (!mapValues.emplace(strName, strValue).second) {
                throw CCliUsageError(strName + " is given twice");
            }
        } else if (strArg.size() > 1 && strArg[0] == '-') {
            throw CCliUsageError("unknown option " + strArg);
        } else if (strCommand.empty()) {
            strCommand = strArg;
        } else {
            vecPositional.push_back(strArg);
        }
    }

    SCliArguments args;
    if (strCommand.empty()) {
        if (setFlags.count("--help") == 0 || !mapValues.empty() || setFlags.size() > 1) {
            throw CCliUsageError("no command given");
        }
        return args;
    }
    const auto itCommand = kCommands.find(strCommand);
    if (itCommand == kCommands.end()) {
        throw CCliUsageError("unknown command '" + strCommand + "'");
    }
    args.eCommand = itCommand->second;
    if (args.eCommand == ECliCommand::Help) {
        if (vecPositional.size() > 1 ||
            (vecPositional.size() == 1 && kCommands.count(vecPositional[0]) == 0)) {
            throw CCliUsageError("help takes one command name");
        }
        args.strHelpTopic = vecPositional.empty() ? "" : vecPositional[0];
        return args;
    }
    if (!vecPositional.empty()) {
        throw CCliUsageError(strCommand + " takes no argument '" + vecPositional[0] + "'");
    }
    if (setFlags.count("--help") != 0) {
        args.strHelpTopic = strCommand;
        args.eCommand = ECliCommand::Help;
        return args;
    }

    const bool bLogsIn = args.eCommand == ECliCommand::Login || args.eCommand == ECliCommand::Passwd;
    for (const std::string& strOption : kLoginOptions) {
        if (!bLogsIn && (mapValues.count(strOption) != 0 || setFlags.count(strOption) != 0)) {
            throw CCliUsageError(strCommand + " does not take " + strOption);
        }
    }
    const auto Value = [&mapValues](const std::string& strName) {
        const auto it = mapValues.find(strName);
        return it == mapValues.end() ? std::string() : it->second;
    };
    if (mapValues.count("--host") != 0) {
        args.strHost = Value("--host");
        if (args.strHost.empty()) {
            throw CCliUsageError("--host needs a value");
        }
    }
    args.strAlias = Value("--alias");
    args.strUser = Value("--user");
    args.strKeyFile = Value("--key-file");
    args.strCaFile = Value("--ca");
    args.bPasswordStdin = setFlags.count("--password-stdin") != 0;

    // A key file is for the Blowfish port, whose traffic it enciphers.
    if (mapValues.count("--port-kind") != 0) {
        args.ePortKind = ParsePortKind(Value("--port-kind"));
        if (!args.strKeyFile.empty() && args.ePortKind != ECliPortKind::Blowfish) {
            throw CCliUsageError("--key-file logs in on the Blowfish port, not with --port-kind " +
                                 Value("--port-kind"));
        }
    } else if (!args.strKeyFile.empty()) {
        args.ePortKind = ECliPortKind::Blowfish;
    }
    if (mapValues.count("--ca") != 0 && (args.strCaFile.empty() || args.ePortKind != ECliPortKind::Ssl)) {
        throw CCliUsageError("--ca names a CA file for --port-kind ssl");
    }
    args.nPort = mapValues.count("--port") != 0 ? ParsePort(Value("--port")) : DefaultPort(args.ePortKind);

    if (bLogsIn) {
        if (args.strAlias.empty()) {
            throw CCliUsageError(strCommand + " needs --alias");
        }
        if (args.strUser.empty() && args.strKeyFile.empty()) {
            throw CCliUsageError(strCommand + " needs --user (or a --key-file that names the user)");
        }
        if (mapValues.count("--key-file") != 0 && args.strKeyFile.empty()) {
            throw CCliUsageError("--key-file needs a file name");
        }
    }
    return args;
}

}  // namespace tlvv::client
