/*
 * Binds each of four wire command codes to its handler function in the table the caller passes;
 * nothing is kept here, so a call changes only that table.
 */
#include "service/host/CommandRegistration.h"

#include "service/context/CommandTable.h"
#include "service/login/AliasListCommand.h"
#include "service/login/ChangePassword.h"
#include "service/login/Login.h"
#include "wire/CommandCodes.h"

namespace tlvv {

void RegisterCommandHandlers(CCommandTable& table) {
    // Served without a login.
    table.Register(ECommand::AliasList, &HandleAliasList);
    table.Register(ECommand::Login, &HandleLogin);
    table.Register(ECommand::UserKeyLogin, &HandleUserKeyLogin);
    // After a login.
    table.Register(ECommand::ChangePassword, &HandleChangePassword);
}

}  // namespace tlvv
