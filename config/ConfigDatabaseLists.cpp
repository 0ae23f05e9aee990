// ConfigStore: the per-database lists the manager edits, excluded file
// types and web projects.
#include <algorithm>

#include "config/ConfigStore.h"

namespace tlvv {

namespace {

std::string DoesNotExistText(const std::string& strAlias) {
    return "The database " + strAlias + " doesn't exist!";
}
std::string TypeExistsText(const std::string& strType) {
    return "The Excluded File Type \"" + strType + "\" already exists!";
}

// Linear search with NamesEqual that returns the first match or end. Add and Change refuse a
// second match, so edits through them keep one entry per name.
std::vector<std::string>::iterator FindType(std::vector<std::string>& vecTypes, const std::string& strType) {
    return std::find_if(vecTypes.begin(), vecTypes.end(),
                        [&](const std::string& strOld) { return NamesEqual(strOld, strType); });
}

// A VSS project path compares without regard to case; a deploy folder is a
// local path, whose case matters on this system.
bool SameProject(const WebProjectEntry& a, const WebProjectEntry& b) {
    return NamesEqual(a.strVssProject, b.strVssProject) && a.strDeployPath == b.strDeployPath;
}

// Same linear search for projects, matched by SameProject on both fields.
std::vector<WebProjectEntry>::iterator FindProject(std::vector<WebProjectEntry>& vecProjects,
                                                   const WebProjectEntry& project) {
    return std::find_if(vecProjects.begin(), vecProjects.end(),
                        [&](const WebProjectEntry& old) { return SameProject(old, project); });
}

}  // namespace

// Shared validation for the list editors; each caller already holds the guard. The checks run in
// order: empty alias, then each required value in list order, then the lookup, and the first
// failure wins. For example, ChangeExcludedFileType with both types empty reports only the old
// type's refusal. Returns null after Fail, or the entry, whose pointer stays valid only while
// m_vecDatabases is unchanged.
DatabaseEntry* ConfigStore::DatabaseToEdit(
    const std::string& strAlias, std::initializer_list<std::pair<const std::string*, const char*>> required,
    std::string& strError) {
    if (strAlias.empty()) {
        Fail(strError, "The database is invalid!");
        return nullptr;
    }
    for (const auto& [pValue, pszRefusal] : required) {
        if (pValue->empty()) {
            Fail(strError, pszRefusal);
            return nullptr;
        }
    }
    DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        Fail(strError, DoesNotExistText(strAlias));
    }
    return pDatabase;
}

bool ConfigStore::AddExcludedFileType(const std::string& strAlias, const std::string& strType,
                                      std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase =
        DatabaseToEdit(strAlias, {{&strType, "The Excluded File Type is invalid!"}}, strError);
    if (pDatabase == nullptr) {
        return false;
    }
    // A duplicate is refused and the list is left as it was.
    if (FindType(pDatabase->vecExcludedTypes, strType) != pDatabase->vecExcludedTypes.end()) {
        return Fail(strError, TypeExistsText(strType));
    }
    // Appended, so the list keeps the order in which types were added.
    pDatabase->vecExcludedTypes.push_back(strType);
    return true;
}

bool ConfigStore::DeleteExcludedFileType(const std::string& strAlias, const std::string& strType,
                                         std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase =
        DatabaseToEdit(strAlias, {{&strType, "The excluded file type is invalid!"}}, strError);
    if (pDatabase == nullptr) {
        return false;
    }
    const auto it = FindType(pDatabase->vecExcludedTypes, strType);
    if (it == pDatabase->vecExcludedTypes.end()) {
        return Fail(strError, "The excluded file type " + strType + " doesn't exist!");
    }
    // Only the first match is erased; the remaining types keep their order.
    pDatabase->vecExcludedTypes.erase(it);
    return true;
}

bool ConfigStore::ChangeExcludedFileType(const std::string& strAlias, const std::string& strOldType,
                                         const std::string& strNewType, std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = DatabaseToEdit(strAlias,
                                              {{&strOldType, "The old excluded file type is invalid!"},
                                               {&strNewType, "The new excluded file type is invalid!"}},
                                              strError);
    if (pDatabase == nullptr) {
        return false;
    }
    std::vector<std::string>& vecTypes = pDatabase->vecExcludedTypes;
    const auto it = FindType(vecTypes, strOldType);
    if (it == vecTypes.end()) {
        return Fail(strError, "The old excluded file type " + strOldType + " doesn't exist!");
    }
    // A new type that matches only the entry being changed is allowed, so an entry can be
    // rewritten under a name NamesEqual finds equal; a match on any other entry refuses the
    // change.
    const auto itOther = FindType(vecTypes, strNewType);
    if (itOther != vecTypes.end() && itOther != it) {
        return Fail(strError, TypeExistsText(strNewType));
    }
    *it = strNewType;
    return true;
}

bool ConfigStore::AddWebProject(const std::string& strAlias, const WebProjectEntry& project,
                                std::string& strError) {
    CGuard guard(*this);
    // No required values are listed, so only the alias is checked; a project whose paths are empty
    // is accepted.
    DatabaseEntry* pDatabase = DatabaseToEdit(strAlias, {}, strError);
    if (pDatabase == nullptr) {
        return false;
    }
    // A duplicate needs both the same VSS project and the same deploy folder, so one VSS project
    // may be deployed to several folders.
    if (FindProject(pDatabase->vecWebProjects, project) != pDatabase->vecWebProjects.end()) {
        return Fail(strError, "The web project already exists!");
    }
    pDatabase->vecWebProjects.push_back(project);
    return true;
}

bool ConfigStore::DeleteWebProject(const std::string& strAlias, const WebProjectEntry& project,
                                   std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = DatabaseToEdit(strAlias, {}, strError);
    if (pDatabase == nullptr) {
        return false;
    }
    const auto it = FindProject(pDatabase->vecWebProjects, project);
    if (it == pDatabase->vecWebProjects.end()) {
        return Fail(strError, "The web project doesn't exist!");
    }
    pDatabase->vecWebProjects.erase(it);
    return true;
}

bool ConfigStore::ChangeWebProject(const std::string& strAlias, const WebProjectEntry& oldProject,
                                   const WebProjectEntry& newProject, std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = DatabaseToEdit(strAlias, {}, strError);
    if (pDatabase == nullptr) {
        return false;
    }
    std::vector<WebProjectEntry>& vecProjects = pDatabase->vecWebProjects;
    const auto it = FindProject(vecProjects, oldProject);
    if (it == vecProjects.end()) {
        return Fail(strError, "The old web project doesn't exist!");
    }
    // As with types, matching only itself is allowed; the entry is then replaced in place and
    // keeps its position.
    const auto itOther = FindProject(vecProjects, newProject);
    if (itOther != vecProjects.end() && itOther != it) {
        return Fail(strError, "The new web project already exists!");
    }
    *it = newProject;
    return true;
}

}  // namespace tlvv
