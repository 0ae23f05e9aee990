#include "service/host/CommandRegistration.h"

#include "service/context/CommandTable.h"
#include "service/login/AliasListCommand.h"
#include "service/login/ChangePassword.h"
#include "service/login/Login.h"

namespace tlvv {

void RegisterCommandHandlers(CCommandTable& table) {
    // Served without a login.
    table.Register(kCommandAliasList, &HandleAliasList);
    table.Register(kCommandLogin, &HandleLogin);
    table.Register(kCommandUserKeyLogin, &HandleUserKeyLogin);
    // After a login.
    table.Register(kCommandChangePassword, &HandleChangePassword);
}

}  // namespace tlvv
