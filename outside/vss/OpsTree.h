// Members that add to or reshape the tree: Add, NewSubproject, Deleted
// (delete and recover), Name (rename), Destroy, Move, Binary. Each checks the
// user's rights in the project it changes and runs as one transaction.
#pragma once

#include <cstdint>
#include <string>

#include "outside/vss/ItemRef.h"

namespace tlvv::vss {

// Adds the local file as a new file of the project, named like the file.
SItemRef AddFile(CVssSession& session, const SItemRef& project, const std::string& strLocal,
                 const std::string& strComment, int32_t iFlags);
SItemRef NewSubproject(CVssSession& session, const SItemRef& project, const std::string& strName,
                       const std::string& strComment);
void SetDeleted(CVssSession& session, const SItemRef& ref, bool bDeleted);
void RenameItem(CVssSession& session, const SItemRef& ref, const std::string& strNewName);
void DestroyItem(CVssSession& session, const SItemRef& ref);
// Moves a project (with everything below it) or a file's place into another project.
void MoveItem(CVssSession& session, const SItemRef& ref, const SItemRef& newParent);
void SetBinary(CVssSession& session, const SItemRef& ref, bool bBinary);

}  // namespace tlvv::vss
