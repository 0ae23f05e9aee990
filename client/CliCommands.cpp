/*
 * Runs the tlvv command named in the parsed arguments and turns every outcome into an exit code.
 * Each run function opens its own connection through OpenConnection, which stops unless the
 * greeting announces the requested port kind. The login-based commands first gather credentials
 * and then authenticate through LogIn. Failures travel as exceptions: CCliFailure carries its own
 * exit code, and ThrowIfRefused turns a nonzero server code into one. RunCliCommand catches them
 * all, prints them after a "tlvv: " prefix and returns the code. CliCommandTable ties each command
 * name to its run function and its help text.
 */
#include "client/CliCommands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/CliCommandTable.h"
#include "client/ClientConnection.h"
#include "client/ClientLogin.h"
#include "client/PasswordInput.h"
#include "config/UserKeyFile.h"
#include "wire/CommandCodes.h"
#include "wire/SocketBufferException.h"

namespace tlvv::client {
namespace {

// Only a server that stopped answering makes the client wait this long.
constexpr int kTimeoutMs = 60000;

// Ends a command with an exit code and the text for standard error.
class CCliFailure : public std::runtime_error {
public:
    // Keeps the exit code beside the message so RunCliCommand can return it unchanged instead of
    // choosing one from the exception's type.
    CCliFailure(int nExitCode, const std::string& strText)
        : std::runtime_error(strText), m_nExitCode(nExitCode) {}
    int ExitCode() const { return m_nExitCode; }

private:
    int m_nExitCode;
};

// System error texts end in a line break of their own.
std::string Trimmed(std::string strText) {
    // Strips every trailing newline, carriage return and space, so "Connection refused\r\n"
    // becomes "Connection refused"; a text of nothing but these characters ends empty.
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' || strText.back() == ' ')) {
        strText.pop_back();
    }
    return strText;
}

std::string Endpoint(const SCliArguments& args) {
    return args.strHost + ":" + std::to_string(args.nPort);
}

std::string AnnouncedKindName(int32_t nKind) {
    // Unsecure only initialises the output argument; it is never reported when PortKindFromValue
    // rejects the value.
    PortKind eKind = PortKind::Unsecure;
    if (!PortKindFromValue(nKind, eKind)) {
        // A value outside the known kinds is still named, with its number, for example "port of
        // unknown kind 7".
        return "port of unknown kind " + std::to_string(nKind);
    }
    return PortKindName(eKind);
}

// Result codes of the protocol's failure family (0x8004xxxx) read best in hex.
std::string CodeText(int32_t nCode) {
    // Zero and positive codes print in decimal. A negative code prints as its unsigned bit
    // pattern, so -2147221504 prints as 0x80040000.
    if (nCode >= 0) {
        return std::to_string(nCode);
    }
    char szCode[16];
    // "0x" and eight hex digits are ten characters, so any 32-bit value and the terminator fit in
    // 16 bytes.
    std::snprintf(szCode, sizeof(szCode), "0x%08X", static_cast<unsigned>(nCode));
    return szCode;
}

void ThrowIfRefused(const SReply& reply) {
    // Code 0 is the only success. Any other code ends the command with kExitRefused and the
    // server's own text after the formatted code.
    if (reply.nCode != 0) {
        throw CCliFailure(kExitRefused, "server error " + CodeText(reply.nCode) + ": " + reply.strText);
    }
}

// Connects and greets; the server must announce the kind that was asked for.
std::unique_ptr<CClientConnection> OpenConnection(const SCliArguments& args) {
    SClientOptions options;
    options.strCaFile = args.strCaFile;
    options.nTimeoutMs = kTimeoutMs;
    // The options are filled before construction because the constructor already applies the time
    // limit to the socket.
    auto pConnection = std::make_unique<CClientConnection>(options);
    if (pConnection->Connect(args.strHost, args.nPort) != SB_OK) {
        throw CCliFailure(kExitConnection,
                          "cannot connect to " + Endpoint(args) + ": " + pConnection->LastError());
    }
    const int32_t nKind = pConnection->Greeting().nPortKind;
    // The check runs after the greeting but before any request, so a mismatch throws before a
    // command or password is sent; the unique_ptr frees the connection as the exception leaves.
    if (nKind != PortKindValue(args.ePortKind)) {
        throw CCliFailure(kExitConnection, Endpoint(args) + " is the server's " + AnnouncedKindName(nKind) +
                                               ", not its " + PortKindName(args.ePortKind) +
                                               " (see --port-kind); nothing was sent");
    }
    return pConnection;
}

std::string LostConnection(const std::string& strWhat, const std::string& strReason) {
    return strWhat + " failed: " + Trimmed(strReason);
}

int RunPing(const SCliArguments& args) {
    // Ping needs no login. A broken exchange is reported with the connection's last error, trimmed
    // of its line break.
    const auto pConnection = OpenConnection(args);
    if (pConnection->Ping() != SB_OK) {
        throw CCliFailure(kExitConnection, LostConnection("ping", pConnection->LastError()));
    }
    std::cout << Endpoint(args) << ": the server answers on its " << PortKindName(args.ePortKind) << "\n";
    return kExitOk;
}

int RunAliases(const SCliArguments& args) {
    const auto pConnection = OpenConnection(args);
    // The alias list request takes no fields and goes out on a connection that has not logged in.
    const CWireRequest request{CommandCode(ECommand::AliasList), {}};
    SReply reply;
    if (pConnection->Call(request, reply) != SB_OK) {
        throw CCliFailure(kExitConnection, LostConnection("the alias list", pConnection->LastError()));
    }
    // A refusal stops here, before any of the reply's values are read.
    ThrowIfRefused(reply);
    // All aliases are collected before any is printed, so a malformed reply prints only the error
    // and no partial list.
    std::vector<std::string> vecAliases;
    try {
        // Every alias costs at least its length field, so a count larger than
        // the reply ends the loop at the first read past the end.
        const int32_t nCount = pConnection->Values().ReadInt();
        for (int32_t n = 0; n < nCount; ++n) {
            vecAliases.push_back(pConnection->Values().ReadString());
        }
    } catch (const CCancelableSocketBufferException& e) {
        throw CCliFailure(kExitConnection, "the alias list is malformed: " + e.GetErrorMessage());
    }
    for (const std::string& strAlias : vecAliases) {
        std::cout << strAlias << "\n";
    }
    return kExitOk;
}

// Holds what GatherCredentials collects. keyFile is filled only when bUserKey is set, and
// strNewPassword only for passwd.
struct SCredentials {
    std::string strUser;
    std::string strPassword;
    std::string strNewPassword;
    bool bUserKey = false;
    SUserKeyFile keyFile;
};

// Everything the login needs from the user, gathered before connecting.
SCredentials GatherCredentials(const SCliArguments& args, bool bNewPassword) {
    SCredentials credentials;
    // The key file is optional. Without one, bUserKey stays false and LogIn uses the
    // plain-password login.
    if (!args.strKeyFile.empty()) {
        std::string strMessage;
        if (!ReadUserKeyFile(args.strKeyFile, credentials.keyFile, strMessage)) {
            // An unreadable key file is a usage error, reported with the file name in front of the
            // reader's message.
            throw CCliFailure(kExitUsage, args.strKeyFile + ": " + strMessage);
        }
        credentials.bUserKey = true;
    }
    // --user wins over the key file's user name. With neither, the user is empty and the command
    // stops before any password prompt.
    credentials.strUser = args.strUser.empty() ? credentials.keyFile.strUserName : args.strUser;
    if (credentials.strUser.empty()) {
        throw CCliUsageError("the key file names no user; give --user");
    }
    // One source serves every prompt, so the current password, the new one and the retyped one are
    // taken from it in that order.
    CPasswordSource source(args.bPasswordStdin);
    credentials.strPassword =
        source.Next("Password for " + credentials.strUser + " on " + args.strAlias + ": ");
    if (bNewPassword) {
        credentials.strNewPassword = source.Next("New password: ");
        // The retype prompt appears only on an interactive source; from standard input the new
        // password is taken as read, with no second copy.
        if (source.Interactive() && source.Next("Retype new password: ") != credentials.strNewPassword) {
            throw CCliUsageError("the new passwords do not match");
        }
    }
    return credentials;
}

SLoginReply LogIn(CClientConnection& connection, const SCliArguments& args, const SCredentials& credentials) {
    SLoginReply login;
    int32_t nResult = SB_OK;
    // With a key file, the user-key login is used with the file's server name and key; otherwise
    // the plain-password login is used.
    if (credentials.bUserKey) {
        nResult = LoginWithUserKey(connection, args.strAlias, credentials.strUser,
                                   credentials.keyFile.strServerName, credentials.keyFile.key,
                                   credentials.strPassword, login);
    } else {
        nResult =
            LoginWithPassword(connection, args.strAlias, credentials.strUser, credentials.strPassword, login);
    }
    // A result other than SB_OK means the exchange itself broke, which gives kExitConnection with
    // login.strError. A server refusal returns SB_OK and becomes kExitRefused through
    // ThrowIfRefused.
    if (nResult != SB_OK) {
        throw CCliFailure(kExitConnection, LostConnection("login", login.strError));
    }
    ThrowIfRefused(login.reply);
    return login;
}

int RunLogin(const SCliArguments& args) {
    // Credentials come first, so a bad key file or a missing user ends the command before
    // OpenConnection is reached.
    const SCredentials credentials = GatherCredentials(args, false);
    const auto pConnection = OpenConnection(args);
    const SLoginReply login = LogIn(*pConnection, args, credentials);
    // A negative day count prints as "no limit"; a count of 14 prints as "days left: 14".
    std::cout << login.reply.strText << "\n"
              << "must change password: " << (login.bMustChangePassword ? "yes" : "no") << "\n"
              << "days left: "
              << (login.nDaysLeft < 0 ? std::string("no limit") : std::to_string(login.nDaysLeft)) << "\n";
    return kExitOk;
}

int RunPasswd(const SCliArguments& args) {
    const SCredentials credentials = GatherCredentials(args, true);
    const auto pConnection = OpenConnection(args);
    // The login reply is dropped. LogIn throws on any failure or refusal, so ChangePassword runs
    // only after an accepted login.
    LogIn(*pConnection, args, credentials);
    SReply reply;
    if (ChangePassword(*pConnection, credentials.strNewPassword, reply) != SB_OK) {
        throw CCliFailure(kExitConnection, LostConnection("the password change", pConnection->LastError()));
    }
    ThrowIfRefused(reply);
    std::cout << reply.strText << "\n";
    return kExitOk;
}

int RunHelp(const SCliArguments& args) {
    std::cout << CliHelpText(args.strHelpTopic);
    return kExitOk;
}

}  // namespace

const std::vector<SCliCommand>& CliCommandTable() {
    // Built once, on the first call, as a function-local static and returned by reference, so the
    // entries and their name pointers stay valid for the whole run.
    static const std::vector<SCliCommand> vecCommands = {
        {
            .pName = "ping",
            .pSummary = "check that the server answers on a port",
            .pSynopsis = "[connection options]",
            .pDescription = "Connects, greets and pings; prints the port kind the server announced.",
            .vecOptionGroups = {&ConnectionOptions()},
            .fnRun = RunPing,
        },
        {
            .pName = "aliases",
            .pSummary = "list the server's database aliases",
            .pSynopsis = "[connection options]",
            .pDescription = "Prints the server's database aliases, one a line, without logging in.",
            .vecOptionGroups = {&ConnectionOptions()},
            .fnRun = RunAliases,
        },
        {
            .pName = "login",
            .pSummary = "log in to a database alias and show the password policy's reply",
            .pSynopsis = "--alias NAME [--user NAME] [--key-file FILE.sek]\n"
                         "[--password-stdin] [connection options]",
            .pDescription = "Logs in and prints the server's reply: its text, whether the password\n"
                            "must be changed now, and the days until it expires.",
            .vecOptionGroups = {&LoginOptions(), &ConnectionOptions()},
            .fnRun = RunLogin,
        },
        {
            .pName = "passwd",
            .pSummary = "log in, then change the password",
            .pSynopsis = "--alias NAME [--user NAME] [--key-file FILE.sek]\n"
                         "[--password-stdin] [connection options]",
            .pDescription = "Logs in with the current password, then changes it to the new one\n"
                            "(asked twice on the terminal).",
            .vecOptionGroups = {&LoginOptions(), &ConnectionOptions()},
            .fnRun = RunPasswd,
        },
        {
            .pName = kHelpCommand,
            .pSummary = "show this text, or a command's help (tlvv help <command>)",
            .pSynopsis = nullptr,  // the overview tells how to use it
            .pDescription = nullptr,
            .vecOptionGroups = {},
            .fnRun = RunHelp,
        },
    };
    return vecCommands;
}

int RunCliCommand(const SCliArguments& args) {
    try {
        // args.pCommand is dereferenced without a check, so it must already point at a table
        // entry.
        return args.pCommand->fnRun(args);
    } catch (const CCliUsageError& e) {
        std::cerr << "tlvv: " << e.what() << "\n";
        return kExitUsage;
    } catch (const CCliFailure& e) {
        std::cerr << "tlvv: " << e.what() << "\n";
        return e.ExitCode();
    } catch (const std::exception& e) {
        std::cerr << "tlvv: " << e.what() << "\n";
        return kExitRefused;
    }
}

}  // namespace tlvv::client
