/*
 * Keeps the index in three SQLite tables: `meta` for the layout, `resources` and `blocks` for what
 * is held. `open` sets up the connection and compares `meta` with what the store expects, starting
 * over on a fresh file when they differ. `read` then loads the rows, and `apply` makes later
 * changes through statements prepared once in `setUp`, with `applyAll` running inside its
 * transaction. `exec`, `prepare` and `run` hand failures to `fail`, which copies SQLite's message
 * into `error_` before another call replaces it.
 */
#include "players/media/cache/cache_index.h"

#include <sqlite3.h>

#include <cstdio>

namespace vyn {
namespace {

// The layout of the tables below; an index of another is made anew.
constexpr int64_t kLayout = 1;

// Runs at every open, hence IF NOT EXISTS. The unique keys are what INSERT OR REPLACE relies on to
// overwrite a row in place of adding a second one. A resource's `length` may be null, which stands
// for not known.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS resources(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE,"
    " length INTEGER, content_type TEXT NOT NULL, validator TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS blocks(resource INTEGER NOT NULL, block INTEGER NOT NULL,"
    " begin INTEGER NOT NULL, end INTEGER NOT NULL, used INTEGER NOT NULL,"
    " PRIMARY KEY(resource, block)) WITHOUT ROWID;";

std::string columnText(sqlite3_stmt* statement, int column) {
  // The text is fetched before its size, because fetching may convert the value and so change its
  // byte count. A null column becomes an empty string.
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(text),
                           static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

void bindText(sqlite3_stmt* statement, int parameter, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string may change or go before the
  // statement runs.
  sqlite3_bind_text(statement, parameter, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

// The companions SQLite may keep beside the database go with it: a log or journal of the old one
// must not be taken for the new one's.
void removeIndexFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::remove((path + suffix).c_str());
  }
}

}  // namespace

void CacheIndex::StatementCloser::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

std::unique_ptr<CacheIndex> CacheIndex::open(const std::string& path, uint32_t blockBytes,
                                             std::string* error) {
  // A second try, on a fresh file, when the first finds something else than this layout.
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand back a connection even when opening failed. Wrapping it before the result is
    // looked at lets the destructor close it on each path out.
    std::unique_ptr<CacheIndex> index(new CacheIndex(db));
    if (opened != SQLITE_OK) {
      *error = db == nullptr ? sqlite3_errstr(opened) : sqlite3_errmsg(db);
      return nullptr;
    }
    bool otherLayout = false;
    if (index->setUp(blockBytes, &otherLayout)) return index;
    // The code and the message both live in the connection, so they are read before `reset` closes
    // it.
    const int code = sqlite3_errcode(db);
    *error = index->error();
    index.reset();
    // The index is deleted only when its layout differs or SQLite finds it damaged or no database.
    // Other failures, such as a full disk, leave the files alone and end the attempts.
    if (!otherLayout && code != SQLITE_NOTADB && code != SQLITE_CORRUPT) return nullptr;
    removeIndexFiles(path);
  }
  return nullptr;
}

CacheIndex::~CacheIndex() {
  // Members are destroyed after this body, so the statements are finalized by hand first; the
  // connection can then close at once, with nothing still open on it.
  putResource_.reset();
  putBlock_.reset();
  removeBlock_.reset();
  removeBlocksOf_.reset();
  removeResource_.reset();
  sqlite3_close_v2(db_);
}

// The exclusive mode is set before WAL, since SQLite does without shared memory only if that mode
// is already on at its first access in WAL. The tables come next, then the layout check, and the
// statements last, as they compile only against existing tables.
bool CacheIndex::setUp(uint32_t blockBytes, bool* otherLayout) {
  // The store holds the folder's lock, so the connection may keep the database to itself (and
  // needs no shared-memory file beside it). A transaction's rows need not be on disk when it ends:
  // the data they name is already, and a row lost in a power cut only leaves a file without a
  // row, which the next open removes.
  if (!exec("PRAGMA locking_mode=EXCLUSIVE") || !exec("PRAGMA journal_mode=WAL") ||
      !exec("PRAGMA synchronous=NORMAL") || !exec(kSchema)) {
    return false;
  }
  Statement meta;
  if (!prepare(&meta, "SELECT name, value FROM meta")) return false;
  int64_t layout = -1;
  int64_t storedBlockBytes = -1;
  int step = 0;
  while ((step = sqlite3_step(meta.get())) == SQLITE_ROW) {
    const std::string name = columnText(meta.get(), 0);
    if (name == "layout") layout = sqlite3_column_int64(meta.get(), 1);
    if (name == "block_bytes") storedBlockBytes = sqlite3_column_int64(meta.get(), 1);
  }
  if (step != SQLITE_DONE) return fail();
  // -1 means the name was not found. With both missing the table is new and is filled in; with one
  // missing it counts as another layout. The block size matters because rows name bytes by block
  // number: offset 65536 is block 128 with blocks of 512 bytes, but block 1 with blocks of 65536.
  if (layout == -1 && storedBlockBytes == -1) {
    const std::string insert = "INSERT INTO meta VALUES('layout', " + std::to_string(kLayout) +
                               "), ('block_bytes', " + std::to_string(blockBytes) + ")";
    if (!exec(insert.c_str())) return false;
  } else if (layout != kLayout || storedBlockBytes != blockBytes) {
    *otherLayout = true;
    error_ = "the index has another layout";
    return false;
  }
  return prepare(&putResource_,
                 "INSERT OR REPLACE INTO resources(id, key, length, content_type, validator)"
                 " VALUES(?, ?, ?, ?, ?)") &&
         prepare(&putBlock_, "INSERT OR REPLACE INTO blocks VALUES(?, ?, ?, ?, ?)") &&
         prepare(&removeBlock_, "DELETE FROM blocks WHERE resource = ? AND block = ?") &&
         prepare(&removeBlocksOf_, "DELETE FROM blocks WHERE resource = ?") &&
         prepare(&removeResource_, "DELETE FROM resources WHERE id = ?");
}

bool CacheIndex::read(IndexContents* contents) {
  Statement resources;
  Statement blocks;
  if (!prepare(&resources, "SELECT id, key, length, content_type, validator FROM resources") ||
      !prepare(&blocks, "SELECT resource, block, begin, end, used FROM blocks")) {
    return false;
  }
  int step = 0;
  while ((step = sqlite3_step(resources.get())) == SQLITE_ROW) {
    IndexedResource row;
    row.id = sqlite3_column_int64(resources.get(), 0);
    row.key = columnText(resources.get(), 1);
    // A null read as an integer gives 0, which would turn an unknown length into a known length of
    // zero.
    if (sqlite3_column_type(resources.get(), 2) != SQLITE_NULL) {
      row.resource.length = static_cast<uint64_t>(sqlite3_column_int64(resources.get(), 2));
    }
    row.resource.contentType = columnText(resources.get(), 3);
    row.resource.validator = columnText(resources.get(), 4);
    contents->resources.push_back(std::move(row));
  }
  // The loop ends on anything that is not a row, so SQLITE_DONE is what tells a full read from one
  // cut short. After a failure `contents` may hold part of the rows.
  if (step != SQLITE_DONE) return fail();
  while ((step = sqlite3_step(blocks.get())) == SQLITE_ROW) {
    IndexedBlock row;
    row.id.resource = sqlite3_column_int64(blocks.get(), 0);
    row.id.block = static_cast<uint64_t>(sqlite3_column_int64(blocks.get(), 1));
    row.run.begin = static_cast<uint32_t>(sqlite3_column_int64(blocks.get(), 2));
    row.run.end = static_cast<uint32_t>(sqlite3_column_int64(blocks.get(), 3));
    row.run.used = static_cast<uint64_t>(sqlite3_column_int64(blocks.get(), 4));
    contents->blocks.push_back(row);
  }
  return step == SQLITE_DONE || fail();
}

bool CacheIndex::apply(const IndexChanges& changes) {
  if (changes.empty()) return true;
  if (!exec("BEGIN IMMEDIATE")) return false;
  if (applyAll(changes) && exec("COMMIT")) return true;
  // The first reason is kept because ROLLBACK can fail as well: after some errors SQLite has
  // already rolled back, and its complaint that no transaction is active would replace the real
  // cause.
  const std::string why = error_;
  exec("ROLLBACK");
  error_ = why;
  return false;
}

// Must run inside the transaction `apply` opened, which undoes the rows already done when one
// fails. Writes come before removals, so a block named in both lists ends up removed. The numbers
// in the binds follow the order of the question marks in `setUp`.
bool CacheIndex::applyAll(const IndexChanges& changes) {
  for (const IndexedResource& row : changes.resources) {
    sqlite3_stmt* s = putResource_.get();
    sqlite3_bind_int64(s, 1, row.id);
    bindText(s, 2, row.key);
    if (row.resource.length) {
      sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(*row.resource.length));
    } else {
      sqlite3_bind_null(s, 3);
    }
    bindText(s, 4, row.resource.contentType);
    bindText(s, 5, row.resource.validator);
    if (!run(s)) return false;
  }
  for (const IndexedBlock& row : changes.blocks) {
    sqlite3_stmt* s = putBlock_.get();
    sqlite3_bind_int64(s, 1, row.id.resource);
    sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(row.id.block));
    sqlite3_bind_int64(s, 3, row.run.begin);
    sqlite3_bind_int64(s, 4, row.run.end);
    sqlite3_bind_int64(s, 5, static_cast<sqlite3_int64>(row.run.used));
    if (!run(s)) return false;
  }
  for (const BlockId& id : changes.removedBlocks) {
    sqlite3_stmt* s = removeBlock_.get();
    sqlite3_bind_int64(s, 1, id.resource);
    sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(id.block));
    if (!run(s)) return false;
  }
  // The tables declare no foreign key, so a resource's blocks need a delete of their own.
  for (const int64_t id : changes.removedResources) {
    sqlite3_bind_int64(removeBlocksOf_.get(), 1, id);
    sqlite3_bind_int64(removeResource_.get(), 1, id);
    if (!run(removeBlocksOf_.get()) || !run(removeResource_.get())) return false;
  }
  return true;
}

bool CacheIndex::prepare(Statement* statement, const char* sql) {
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &prepared, nullptr) != SQLITE_OK) return fail();
  statement->reset(prepared);
  return true;
}

bool CacheIndex::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail();
}

// The message is taken before the reset. Reset and clearing follow on failure too, so the shared
// statement is ready for its next row and carries no old value into it.
bool CacheIndex::run(sqlite3_stmt* statement) {
  const bool done = sqlite3_step(statement) == SQLITE_DONE || fail();
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return done;
}

bool CacheIndex::fail() {
  error_ = sqlite3_errmsg(db_);
  return false;
}

}  // namespace vyn
