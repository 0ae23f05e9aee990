// The tlvv client's commands, run over the client library: ping, aliases,
// login, passwd and help. Each is a run function and its entry in the
// command table (CliCommandTable.h), both in CliCommands.cpp. Results go to
// standard output, failures to standard error, and the outcome is the
// program's exit code.
//
// Passwords are read before the connection is opened, so a slow typist
// never meets a time limit and a usage problem costs no connection. With a
// port kind given, the server must announce that kind in its greeting before
// anything else is sent: a client that asked for the SSL port never sends a
// password over a plain one.
#pragma once

#include "client/CliArguments.h"

namespace tlvv::client {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // the server answered with an error code
inline constexpr int kExitUsage = 2;
inline constexpr int kExitConnection = 3;  // no connection, or it broke off

// Runs the parsed command's run function; never throws.
int RunCliCommand(const SCliArguments& args);

}  // namespace tlvv::client
