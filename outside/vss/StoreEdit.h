// Row-level changes of the tree shared by the members that reshape it. All
// run inside the caller's write transaction (CStore::Change).
#pragma once

#include <cstdint>
#include <string>

#include "outside/vss/StoreTree.h"

namespace tlvv::vss {

class CVssSession;

// A new item with a physical name no other item has.
int64_t CreateItem(CSqliteDb& db, int32_t nType, bool bBinary, bool bLatestOnly);
// Places an item under a project; the caller has checked the name.
int64_t InsertLink(CSqliteDb& db, int64_t nParentId, int64_t nChildId, const std::string& strName,
                   int32_t nPinned = 0);
// Throws kVssErrInvalidName, kVssErrItemExists or kVssErrDeletedItemExists
// unless strName can be used for a new child of the project.
void RequireFreeName(CSqliteDb& db, int64_t nParentId, const std::string& strName,
                     const std::string& strSpec);
// Appends an entry to the history of an item by the session's user, now.
int32_t RecordAction(CVssSession& session, int64_t nItemId, const std::string& strAction,
                     const std::string& strComment, std::optional<int64_t> nContentId = std::nullopt,
                     int64_t nModTime = 0);
// Removes an item and everything only it refers to: history, contents no
// other entry shares, check-outs. Its links must be gone already.
void DeleteItemRows(CSqliteDb& db, int64_t nItemId);

}  // namespace tlvv::vss
