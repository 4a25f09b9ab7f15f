// A thin layer over one SQLite 3 connection: the connection, a forward-only
// cursor over the rows of one statement, and the exception by which both
// report failures. Statements are prepared once per run and every value
// goes in as a bound parameter, never pasted into the SQL text.
//
// The layer has no lock: its owner serialises every call on a connection.
#pragma once

#include <exception>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class CppSQLite3Exception : public std::exception {
 public:
  // The text is "<code name>[<code>]: <detail>".
  CppSQLite3Exception(int code, const std::string& detail);

  int Code() const { return code_; }
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // SQLite's names for its primary result codes (0 to 25, 100, 101),
  // "CPPSQLITE_ERROR" for kLayerError and "UNKNOWN_ERROR" for the rest.
  static const char* CodeName(int code);

  // Failures SQLite did not report itself (a closed connection, a scalar
  // query without a value, a column index outside the row).
  static constexpr int kLayerError = 1000;

 private:
  int code_;
  std::string message_;
};

// One bound value: NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, long long, std::string>;
using SqlParams = std::vector<SqlValue>;

// An integer value.
inline SqlValue SqlInt(long long value) { return value; }
// A text value; the empty text is stored as NULL (and reads back empty).
inline SqlValue SqlText(const std::string& text) {
  if (text.empty()) return std::monostate{};
  return text;
}

class CppSQLite3Query {
 public:
  CppSQLite3Query() = default;
  CppSQLite3Query(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
  // Finalizes the statement; a failure there is swallowed.
  ~CppSQLite3Query();

  bool AtEnd() const { return at_end_; }
  int ColumnCount() const { return columns_; }
  // The column's text on the current row, null for an SQL NULL.
  const char* FieldText(int column) const;
  // The column read by the atoi rule (NULL and non-numbers read as 0).
  int FieldInt(int column) const;
  // Moves to the next row, or sets AtEnd.
  void Advance();
  // Finalizes the statement now; a failure throws.
  void Finish();

 private:
  friend class CppSQLite3DB;
  CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool at_end);
  void CheckStatement() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool at_end_ = true;
  int columns_ = 0;
};

class CppSQLite3DB {
 public:
  CppSQLite3DB() = default;
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  // Closes an open connection; a failing close is not reported here.
  virtual ~CppSQLite3DB();

  // Opens or creates the database file and sets the busy time-out.
  void OpenFile(const std::string& path);
  // Closes the connection when open; does nothing when closed.
  void CloseFile();
  bool IsOpen() const { return db_ != nullptr; }

  // Runs a statement that yields no rows. Returns 0; every failure throws.
  int RunStatement(const std::string& sql, const SqlParams& params = {});
  // A cursor on the first row (or AtEnd when there is none).
  CppSQLite3Query RunQuery(const std::string& sql, const SqlParams& params = {});
  // The first column of the first row by the atoi rule.
  int RunScalar(const std::string& sql, const SqlParams& params = {});
  // Rows changed by the last statement.
  int Changes() const;

  // A database locked by another connection is waited for this long.
  static constexpr int kBusyTimeoutMs = 60000;
  // SQLite re-prepares a statement whose schema changed by itself; a
  // statement that still reports a changed schema is tried this many times
  // in all before the failure reaches the caller.
  static constexpr int kSchemaAttempts = 3;

 private:
  sqlite3_stmt* Prepare(const std::string& sql, const SqlParams& params);
  [[noreturn]] void Fail(int code);

  sqlite3* db_ = nullptr;
};
