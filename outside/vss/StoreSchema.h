// The tables of the store (data/vss.db) and the check that an opened file is
// one of ours at a version this code understands.
//
// Items are files and projects (one physical name each); links place an
// item under a project by a name (a file shared into several projects has
// several links; a project has exactly one, the root none); versions are the
// history entries of an item, numbered from 1, label entries included;
// contents hold file bytes that versions point to (a label or a branch shares
// its version's contents). dirty_projects lists project files that a
// committed change has not yet been written to; see ProjectFileSync.h.
#pragma once

#include <cstdint>

namespace tlvv::vss {

class CSqliteDb;

constexpr int64_t kSchemaVersion = 1;

// Creates every table in an empty database (inside the caller's transaction).
void CreateSchema(CSqliteDb& db);

// Throws kVssErrDatabaseDamaged unless the file holds our schema at
// kSchemaVersion; returns the root project's item id.
int64_t CheckSchema(CSqliteDb& db);

}  // namespace tlvv::vss
