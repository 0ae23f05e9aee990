// The tlvv command line over the real command table: what each command line
// parses to, the usage errors with their exact texts, and the help texts
// made from the table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/CliArguments.h"
#include "client/CliCommandTable.h"

namespace tlvv::client {
namespace {

using Args = std::vector<std::string>;

// Puts each argument in single quotes so that a failure message shows empty words and leading
// dashes as they were passed. For example, {"ping", "--host="} prints as tlvv 'ping' '--host='.
std::string Joined(const Args& vecArgs) {
    std::string strText = "tlvv";
    for (const std::string& strArg : vecArgs) {
        strText += " '" + strArg + "'";
    }
    return strText;
}

// What a parse came to, in one line: the command, then the help topic or
// the endpoint, port kind and login options.
std::string Summary(const SCliArguments& args) {
    // Dereferences pCommand without a check. It relies on a successful parse having set it, which
    // holds for help requests too.
    std::string strText = args.pCommand->pName;
    if (strText == kHelpCommand) {
        // The topic is quoted so that the overview reads help '' and is told apart from a
        // command's help.
        return strText + " '" + args.strHelpTopic + "'";
    }
    strText += " " + args.strHost + ":" + std::to_string(args.nPort) + " " + PortKindWord(args.ePortKind);
    for (const auto& [pLabel, strValue] :
         {std::pair{" alias=", args.strAlias}, std::pair{" user=", args.strUser},
          std::pair{" key=", args.strKeyFile}}) {
        // Empty login fields are left out, so a command that takes no login options shows only its
        // endpoint. Present fields appear in a fixed order: alias, user, key.
        strText += strValue.empty() ? "" : pLabel + strValue;
    }
    return strText + (args.bPasswordStdin ? " stdin" : "");
}

TEST(CliArgumentsTest, ParsesWhatEachCommandTakes) {
    // "--port-kind ssl ping --host h" gets port 8879 because no --port is given and
    // ResolveConnection falls back to the kind's default. In the passwd case PrepareWords hands
    // over the word after each value option unread, so "--alias" becomes the user and "-x" the
    // alias. In "ping --port 70000 -h" the help request returns before the port is parsed, so the
    // out-of-range value is never refused.
    const std::vector<std::pair<Args, std::string>> vecCases = {
        {{"ping"}, "ping 127.0.0.1:8877 plain"},
        // Options may stand before the command; the default port follows the kind.
        {{"--port-kind", "ssl", "ping", "--host", "h"}, "ping h:8879 ssl"},
        {{"aliases", "--port-kind=blowfish", "--port=9000"}, "aliases 127.0.0.1:9000 blowfish"},
        // A key file means the Blowfish port and leaves the user to the file.
        {{"login", "--alias", "A", "--key-file", "u.sek"}, "login 127.0.0.1:8878 blowfish alias=A key=u.sek"},
        // The word after an option is its value, whatever it looks like.
        {{"passwd", "--user", "--alias", "--alias", "-x", "--password-stdin"},
         "passwd 127.0.0.1:8877 plain alias=-x user=--alias stdin"},
        // Help, asked either way, ignores the other options and their values.
        {{"--help"}, "help ''"},
        {{"help", "--port", "none"}, "help ''"},
        {{"help", "login", "--help"}, "help 'login'"},
        {{"--help", "passwd"}, "help 'passwd'"},
        {{"ping", "--port", "70000", "-h"}, "help 'ping'"},
    };
    for (const auto& [vecArgs, strSummary] : vecCases) {
        try {
            // Catching the usage error inside the loop fails only that case, and the remaining
            // cases still run.
            EXPECT_EQ(Summary(ParseCliArguments(vecArgs)), strSummary) << Joined(vecArgs);
        } catch (const CCliUsageError& e) {
            ADD_FAILURE() << Joined(vecArgs) << ": " << e.what();
        }
    }
}

TEST(CliArgumentsTest, UsageErrorsSayWhatIsWrong) {
    // Each text is checked exactly, and the checks fire in a fixed order. "--verbose=1" is
    // reported without its value because CheckWords cuts the word at '='. "-hx" is refused by
    // PrepareWords, which takes no short option but -h. "--port 1 ping --port=2" collects --port
    // on both levels, so CheckWords finds it twice. "--help --password-stdin" without a command
    // has two flags and is refused as having no command.
    const std::vector<std::pair<Args, std::string>> vecCases = {
        {{}, "no command given"},
        {{"--help", "--password-stdin"}, "no command given"},
        {{"fetch"}, "unknown command 'fetch'"},
        {{"x", "ping"}, "unknown command 'x'"},
        {{"ping", "aliases"}, "ping takes no argument 'aliases'"},
        {{"help", "fetch"}, "help takes one command name"},
        {{"help", "login", "ping"}, "help takes one command name"},
        {{"ping", "--verbose=1"}, "unknown option --verbose"},
        {{"ping", "-hx"}, "unknown option -hx"},
        {{"ping", "--", "x"}, "unknown option --"},
        {{"ping", "--help=1"}, "--help takes no value"},
        {{"login", "--alias", "A", "--user", "u", "--password-stdin=true"},
         "--password-stdin takes no value"},
        {{"ping", "--port"}, "--port needs a value"},
        // An empty value stays empty rather than taking the next word.
        {{"ping", "--host=", "--port", "1"}, "--host needs a value"},
        {{"login", "--alias=", "--user", "u"}, "login needs --alias"},
        {{"login", "--alias", "A", "--user", "u", "--key-file="}, "--key-file needs a file name"},
        {{"--port", "1", "ping", "--port=2"}, "--port is given twice"},
        {{"aliases", "--password-stdin"}, "aliases does not take --password-stdin"},
        {{"ping", "--port", "0"}, "--port needs a number from 1 to 65535, not '0'"},
        {{"ping", "--port-kind", "tls"}, "--port-kind is plain, blowfish or ssl, not 'tls'"},
        {{"ping", "--port-kind", "ssl", "--ca="}, "--ca names a CA file for --port-kind ssl"},
        {{"login", "--alias", "A", "--key-file", "k", "--port-kind", "plain"},
         "--key-file logs in on the Blowfish port, not with --port-kind plain"},
        {{"passwd", "--alias", "A"}, "passwd needs --user (or a --key-file that names the user)"},
    };
    for (const auto& [vecArgs, strMessage] : vecCases) {
        try {
            ParseCliArguments(vecArgs);
            // Reached only when the parse returned, which means the expected usage error never
            // came.
            ADD_FAILURE() << Joined(vecArgs) << " parsed";
        } catch (const CCliUsageError& e) {
            // Compares the message itself, not just the exception type, so a check that fires
            // earlier with other text fails the case.
            EXPECT_EQ(e.what(), strMessage) << Joined(vecArgs);
        }
    }
}

// The texts the table makes, as users have always seen them.
TEST(CliArgumentsTest, HelpTextsKeepTheirLayout) {
    // The command names are padded to column 12, and each summary follows on the same line.
    EXPECT_EQ(CliHelpText(""),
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
              "Exit codes: 0 success, 1 the server refused, 2 a usage error, 3 the connection failed.\n");
    // The help command's help is the overview, which CliHelpText returns for a command that has no
    // synopsis.
    EXPECT_EQ(CliHelpText("help"), CliHelpText(""));
    // Synopsis continuations are indented 18 spaces, to sit under "--alias". Option help starts at
    // column 27, and its broken lines continue at the same column.
    EXPECT_EQ(CliHelpText("login"),
              "usage: tlvv login --alias NAME [--user NAME] [--key-file FILE.sek]\n"
              "                  [--password-stdin] [connection options]\n"
              "\n"
              "Logs in and prints the server's reply: its text, whether the password\n"
              "must be changed now, and the days until it expires.\n"
              "\n"
              "Login options:\n"
              "  --alias NAME             the database alias (required)\n"
              "  --user NAME              the user (default with --key-file: the key file's user)\n"
              "  --key-file FILE.sek      log in with the user's Blowfish key (implies the\n"
              "                           blowfish port kind); traffic after the login is\n"
              "                           enciphered under that key\n"
              "  --password-stdin         read the password from the first line of standard input\n"
              "                           (passwd: the new password from the second line);\n"
              "                           otherwise it is asked for on the terminal\n"
              "\n"
              "Connection options:\n"
              "  --host HOST              server address (default 127.0.0.1)\n"
              "  --port N                 server port (default 8877 plain, 8878 blowfish, 8879 ssl)\n"
              "  --port-kind KIND         plain, blowfish or ssl (default plain); the server must\n"
              "                           announce the same kind, or nothing is sent\n"
              "  --ca FILE                ssl: the server's certificate must chain to this CA file\n");
}

}  // namespace
}  // namespace tlvv::client
