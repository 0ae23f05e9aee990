// From a database alias of the configuration to the path of the database's
// "srcsafe.ini". Aliases compare without regard to letter case, and the
// first one that matches wins, as the configuration lists them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tlvv {

class ConfigStore;

// The path of the first alias equal to strAlias; "" when none is.
std::string LookupDatabasePath(const std::vector<std::pair<std::string, std::string>>& vecAliases,
                               const std::string& strAlias);
std::string LookupDatabasePath(const ConfigStore& config, const std::string& strAlias);

}  // namespace tlvv
