/*
 * Finds a database path by alias with a linear, case-insensitive search that returns the first
 * match, or an empty string when nothing matches. The ConfigStore overload reads the configured
 * list and delegates. For example, with {"Main","/a"},{"main","/b"}, the alias "MAIN" gives "/a".
 */
#include "service/vss/DatabaseAlias.h"

#include "config/ConfigStore.h"
#include "service/vss/VssText.h"

namespace tlvv {

std::string LookupDatabasePath(const std::vector<std::pair<std::string, std::string>>& vecAliases,
                               const std::string& strAlias) {
    for (const auto& [strName, strPath] : vecAliases) {
        if (EqualsNoCase(strName, strAlias)) {
            return strPath;
        }
    }
    return {};
}

std::string LookupDatabasePath(const ConfigStore& config, const std::string& strAlias) {
    return LookupDatabasePath(config.GetDatabaseList(), strAlias);
}

}  // namespace tlvv
