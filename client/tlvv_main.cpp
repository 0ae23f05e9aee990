// tlvv: the command-line client. `tlvv --help` lists the commands; see
// CliCommands.h for what each does and the exit codes.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "client/CliArguments.h"
#include "client/CliCommands.h"

int main(int argc, char** argv) {
    // A server that drops the connection must cost an error code, not the process.
    ::signal(SIGPIPE, SIG_IGN);

    tlvv::client::SCliArguments args;
    try {
        args = tlvv::client::ParseCliArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const tlvv::client::CCliUsageError& e) {
        std::cerr << "tlvv: " << e.what() << "\nRun 'tlvv --help' for the commands and their options.\n";
        return tlvv::client::kExitUsage;
    }
    return tlvv::client::RunCliCommand(args);
}
