/*
 * Creates the store's tables from one SQL script and checks that an opened database has that
 * layout. CreateSchema runs the whole script and then records kSchemaVersion in meta. CheckSchema
 * later requires four things: the meta table, that exact version text, a root_project entry, and
 * an item of type 0 with that id, whose id it returns. CreateSchema does not write root_project,
 * so its caller must insert that entry before CheckSchema can pass.
 */
#include "outside/vss/StoreSchema.h"

#include <string>

#include "outside/vss/SqliteDb.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

namespace {

// The script uses plain CREATE TABLE, so running it on a database that already holds any of these
// tables fails. UNIQUE(parent_id, name_key) allows one child per case-folded name in a project,
// and UNIQUE(item_id, number) one version per number. AUTOINCREMENT keeps versions.seq values from
// being reused. SQLite applies the ON DELETE CASCADE rules only while foreign-key enforcement is
// on for the connection.
constexpr const char* kSchemaSql = R"SQL(
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE items(
  id INTEGER PRIMARY KEY,
  physname TEXT NOT NULL UNIQUE,
  type INTEGER NOT NULL,
  binary INTEGER NOT NULL DEFAULT 0,
  latest_only INTEGER NOT NULL DEFAULT 0);
CREATE TABLE links(
  id INTEGER PRIMARY KEY,
  parent_id INTEGER NOT NULL REFERENCES items(id),
  child_id INTEGER NOT NULL REFERENCES items(id),
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent_id, name_key));
CREATE INDEX links_child ON links(child_id);
CREATE TABLE contents(
  id INTEGER PRIMARY KEY,
  data BLOB NOT NULL);
CREATE TABLE versions(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  timeline INTEGER NOT NULL DEFAULT 0,
  item_id INTEGER NOT NULL REFERENCES items(id),
  number INTEGER NOT NULL,
  action TEXT NOT NULL,
  user TEXT NOT NULL,
  date INTEGER NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '',
  label_comment TEXT NOT NULL DEFAULT '',
  is_label INTEGER NOT NULL DEFAULT 0,
  content_id INTEGER REFERENCES contents(id),
  mod_time INTEGER NOT NULL DEFAULT 0,
  UNIQUE(item_id, number));
CREATE INDEX versions_timeline ON versions(timeline);
CREATE INDEX versions_content ON versions(content_id);
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  salt BLOB NOT NULL,
  digest BLOB NOT NULL,
  iterations INTEGER NOT NULL,
  default_rights INTEGER NOT NULL DEFAULT 15);
CREATE TABLE rights(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  project_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  rights INTEGER NOT NULL,
  PRIMARY KEY(user_id, project_id));
CREATE TABLE working_folders(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  project_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  PRIMARY KEY(user_id, project_id));
CREATE TABLE checkouts(
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL REFERENCES items(id),
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  date INTEGER NOT NULL,
  local_spec TEXT NOT NULL,
  machine TEXT NOT NULL,
  project TEXT NOT NULL,
  comment TEXT NOT NULL,
  version INTEGER NOT NULL,
  UNIQUE(item_id, user_id));
CREATE TABLE dirty_projects(
  physname TEXT PRIMARY KEY,
  generation INTEGER NOT NULL);
)SQL";

}  // namespace

void CreateSchema(CSqliteDb& db) {
    // The version goes in as text, because CheckSchema compares it against
    // std::to_string(kSchemaVersion).
    db.Exec(kSchemaSql);
    CSqliteStmt(db, "INSERT INTO meta(key, value) VALUES('schema_version', ?)")
        .Bind(1, std::to_string(kSchemaVersion))
        .Run();
}

int64_t CheckSchema(CSqliteDb& db) {
    // The meta table is looked up in sqlite_master before it is queried, so an empty or foreign
    // file gives a damaged-store error instead of a "no such table" failure.
    CSqliteStmt tables(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='meta'");
    if (!tables.Step() || tables.Int(0) != 1) {
        throw CVssError(kVssErrDatabaseDamaged, "the store has no schema");
    }
    CSqliteStmt version(db, "SELECT value FROM meta WHERE key='schema_version'");
    // The comparison is on text: with kSchemaVersion 1, only the exact string "1" passes, and "01"
    // or " 1" fail.
    if (!version.Step() || version.Text(0) != std::to_string(kSchemaVersion)) {
        throw CVssError(kVssErrDatabaseDamaged, "the store's schema version is not understood");
    }
    CSqliteStmt root(db, "SELECT value FROM meta WHERE key='root_project'");
    if (!root.Step()) {
        throw CVssError(kVssErrDatabaseDamaged, "the root project is missing");
    }
    const std::string strRoot = root.Text(0);
    int64_t nRoot = 0;
    // A stoll failure (not a number, or out of range) is mapped to 0, which the check below
    // rejects, so every unreadable value ends in the same error.
    try {
        nRoot = std::stoll(strRoot);
    } catch (const std::exception&) {
        nRoot = 0;
    }
    CSqliteStmt item(db, "SELECT type FROM items WHERE id=?");
    item.Bind(1, nRoot);
    // Because the test is nRoot <= 0 first, the item lookup is skipped for ids that failed to
    // parse. The root must exist and have type 0.
    if (nRoot <= 0 || !item.Step() || item.Int(0) != 0) {
        throw CVssError(kVssErrDatabaseDamaged, "the root project is missing");
    }
    return nRoot;
}

}  // namespace tlvv::vss
