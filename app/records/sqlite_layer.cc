/*
 * Runs SQL text with bound values on one SQLite connection and reports failures as exceptions. A
 * run goes through Prepare, which compiles the text and binds the values, then RunQuery, which
 * takes the first step and hands the live statement to a cursor; RunStatement and RunScalar are
 * built on that cursor. The cursor owns its statement and finalizes it, but only borrows the
 * connection, from which it reads error texts. Cursors have to be finished before CloseFile, which
 * throws while a statement is still live.
 */
#include "app/records/sqlite_layer.h"

#include <sqlite3.h>

#include <cstdlib>
#include <utility>

namespace {

// Indexed by the result code itself, so the order must stay that of SQLite's numbers: entry 5 is
// SQLITE_BUSY, and the last one, 25, is SQLITE_RANGE, the bound CodeName checks.
constexpr const char* kPrimaryNames[] = {
    "SQLITE_OK",     "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",  "SQLITE_BUSY",
    "SQLITE_LOCKED", "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR", "SQLITE_CORRUPT",
    "SQLITE_NOTFOUND", "SQLITE_FULL",   "SQLITE_CANTOPEN", "SQLITE_PROTOCOL", "SQLITE_EMPTY",  "SQLITE_SCHEMA",
    "SQLITE_TOOBIG", "SQLITE_CONSTRAINT", "SQLITE_MISMATCH", "SQLITE_MISUSE", "SQLITE_NOLFS",  "SQLITE_AUTH",
    "SQLITE_FORMAT", "SQLITE_RANGE"};

std::string ErrorText(sqlite3* db) {
  // The text belongs to the connection and a later call may overwrite it, so it is returned as a
  // copy.
  const char* text = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return text != nullptr ? text : "";
}

void Bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (const auto* number = std::get_if<long long>(&value)) {
    rc = sqlite3_bind_int64(statement, index, *number);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, because the cursor may go on stepping after
    // the caller's parameters are gone.
    rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    rc = sqlite3_bind_null(statement, index);
  }
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "cannot bind parameter " + std::to_string(index));
}

}  // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, const std::string& detail)
    : code_(code), message_(std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + detail) {}

const char* CppSQLite3Exception::CodeName(int code) {
  if (code >= 0 && code <= SQLITE_RANGE) return kPrimaryNames[code];
  if (code == SQLITE_ROW) return "SQLITE_ROW";
  if (code == SQLITE_DONE) return "SQLITE_DONE";
  if (code == kLayerError) return "CPPSQLITE_ERROR";
  return "UNKNOWN_ERROR";
}

// --- cursor -----------------------------------------------------------------

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool at_end)
    : db_(db), statement_(statement), at_end_(at_end), columns_(statement ? sqlite3_column_count(statement) : 0) {}

// The members start from their defaults, so the assignment finds no old statement to finalize.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept { *this = std::move(other); }

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
  if (this != &other) {
    // A statement already held here would otherwise leak and keep CloseFile from succeeding.
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    db_ = std::exchange(other.db_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
    // The source is left at its end without a statement, so reading from it throws and its
    // destructor does nothing.
    at_end_ = std::exchange(other.at_end_, true);
    columns_ = std::exchange(other.columns_, 0);
  }
  return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

void CppSQLite3Query::CheckStatement() const {
  if (statement_ == nullptr) throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Null Virtual Machine pointer");
}

const char* CppSQLite3Query::FieldText(int column) const {
  CheckStatement();
  // SQLite leaves the result undefined for a column outside the row, so the index is checked
  // first.
  if (column < 0 || column > columns_ - 1) {
    throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Invalid field index requested");
  }
  // The pointer is SQLite's and lasts only until the cursor advances, finishes or is destroyed; a
  // caller that needs the text longer copies it.
  return reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
}

int CppSQLite3Query::FieldInt(int column) const {
  const char* text = FieldText(column);
  return text != nullptr ? std::atoi(text) : 0;
}

void CppSQLite3Query::Advance() {
  CheckStatement();
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return;
  if (rc == SQLITE_DONE) {
    at_end_ = true;
    return;
  }
  // Read before the finalize, which may change the connection's error text.
  const std::string message = ErrorText(db_);
  // The member is cleared in the same step, so the destructor cannot finalize the statement a
  // second time.
  sqlite3_finalize(std::exchange(statement_, nullptr));
  at_end_ = true;
  throw CppSQLite3Exception(rc, message);
}

void CppSQLite3Query::Finish() {
  if (statement_ == nullptr) return;
  // sqlite3_finalize returns the error of the statement's last step, if it had one; leaving rows
  // unread is no error. A second Finish returns at once above.
  const int rc = sqlite3_finalize(std::exchange(statement_, nullptr));
  at_end_ = true;
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, ErrorText(db_));
}

// --- connection -------------------------------------------------------------

CppSQLite3DB::~CppSQLite3DB() {
  // Unlike sqlite3_close, this form accepts live statements: SQLite frees the connection when the
  // last of them is finalized.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void CppSQLite3DB::OpenFile(const std::string& path) {
  // When this close throws, the old connection stays in place and the new file is not opened.
  CloseFile();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when the open fails; it carries the error text
    // and still has to be closed.
    const std::string message = ErrorText(db);
    sqlite3_close_v2(db);
    throw CppSQLite3Exception(rc, message);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

void CppSQLite3DB::CloseFile() {
  if (db_ == nullptr) return;
  const int rc = sqlite3_close(db_);
  // db_ is kept on failure, so the connection is still usable and can be closed again once its
  // statements are finalized.
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, ErrorText(db_));
  db_ = nullptr;
}

void CppSQLite3DB::Fail(int code) { throw CppSQLite3Exception(code, ErrorText(db_)); }

sqlite3_stmt* CppSQLite3DB::Prepare(const std::string& sql, const SqlParams& params) {
  if (db_ == nullptr) throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Database not open");
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  // A text of blanks or comments alone compiles without an error but gives no statement.
  if (statement == nullptr) throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Empty statement");
  try {
    // SQLite would run an unbound parameter as NULL, so the counts must agree: two "?" with one
    // value throw here.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(statement)) {
      throw CppSQLite3Exception(SQLITE_RANGE, "parameter count does not match the statement");
    }
    // SQLite numbers parameters from 1, the vector from 0.
    for (std::size_t i = 0; i < params.size(); ++i) Bind(statement, static_cast<int>(i) + 1, params[i]);
  } catch (...) {
    // No cursor owns the statement yet, so it is released here before the exception goes on.
    sqlite3_finalize(statement);
    throw;
  }
  return statement;
}

CppSQLite3Query CppSQLite3DB::RunQuery(const std::string& sql, const SqlParams& params) {
  int rc = SQLITE_SCHEMA;
  std::string message;
  for (int attempt = 0; attempt < kSchemaAttempts; ++attempt) {
    sqlite3_stmt* statement = Prepare(sql, params);
    rc = sqlite3_step(statement);
    // The statement already stands on its first row, so callers read before they call Advance.
    if (rc == SQLITE_ROW) return CppSQLite3Query(db_, statement, false);
    if (rc == SQLITE_DONE) {
      sqlite3_finalize(statement);
      // Without rows the cursor gets no statement and zero columns; its Finish then has nothing to
      // do, and RunScalar refuses it.
      return CppSQLite3Query(db_, nullptr, true);
    }
    message = ErrorText(db_);
    sqlite3_finalize(statement);
    // Only a changed schema is worth another attempt, which compiles and binds afresh.
    if (rc != SQLITE_SCHEMA) break;
  }
  throw CppSQLite3Exception(rc, message);
}

int CppSQLite3DB::RunStatement(const std::string& sql, const SqlParams& params) {
  RunQuery(sql, params).Finish();
  return SQLITE_OK;
}

int CppSQLite3DB::RunScalar(const std::string& sql, const SqlParams& params) {
  CppSQLite3Query query = RunQuery(sql, params);
  if (query.AtEnd() || query.ColumnCount() < 1) {
    throw CppSQLite3Exception(CppSQLite3Exception::kLayerError, "Invalid scalar query");
  }
  // The value has to be read before Finish gives up the statement.
  const int value = query.FieldInt(0);
  query.Finish();
  return value;
}

// SQLite counts INSERT, UPDATE and DELETE only; after another kind of statement the earlier count
// still stands.
int CppSQLite3DB::Changes() const { return db_ != nullptr ? sqlite3_changes(db_) : 0; }
