#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/storage/SQLiteError.hpp"
#include "Kestrune/storage/SQLiteValue.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune {

class SQLiteStatement;

// One SQLite connection, owned; closed when the object goes away. Opened
// without SQLite's own mutex, so the owner must use it (and every statement
// prepared from it) from one thread at a time. Values reach SQL only as bound
// parameters; only typed integers are ever formatted into SQL text.
class SQLiteDatabase final {
public:
    // Opens or creates the file, or a private in-memory database for ":memory:".
    // Foreign keys are switched on; a file database also gets the write-ahead
    // log with synchronous NORMAL. Fails with `open`, or `step` for a pragma.
    [[nodiscard]] static Expected<SQLiteDatabase, SQLiteError> open(const std::string& path);

    SQLiteDatabase(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase& operator=(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
    ~SQLiteDatabase();

    // Runs a script of one or more statements, discarding rows. Fails with `step`.
    [[nodiscard]] Expected<void, SQLiteError> execute(const std::string& sql);
    // Fails with `prepare`, also for text that holds no statement.
    [[nodiscard]] Expected<SQLiteStatement, SQLiteError> prepare(const std::string& sql);

    // The stored schema version; 0 when it cannot be read.
    [[nodiscard]] std::int64_t userVersion();
    [[nodiscard]] Expected<void, SQLiteError> setUserVersion(std::int64_t version);

    [[nodiscard]] std::int64_t lastInsertRowID() const;
    [[nodiscard]] sqlite3* handle() const { return m_handle; }

private:
    explicit SQLiteDatabase(sqlite3* handle) : m_handle(handle) {}

    sqlite3* m_handle = nullptr;
};

// One prepared statement, owned; finalized when the object goes away. It must
// not outlive the database that prepared it. A failed bind or step leaves it
// prepared, ready to be bound again.
class SQLiteStatement final {
public:
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    // Resets the statement, clears every parameter and binds the values to
    // parameters 1, 2, 3...; parameters beyond the values stay NULL.
    [[nodiscard]] Expected<void, SQLiteError> bind(const std::vector<SQLiteValue>& values);
    // True when a row is available, false when the statement is done.
    [[nodiscard]] Expected<bool, SQLiteError> step();
    // Binds, then steps to the end, discarding any rows.
    [[nodiscard]] Expected<void, SQLiteError> run(const std::vector<SQLiteValue>& values);

    // Columns of the current row, numbered from 0.
    [[nodiscard]] std::int64_t columnInt64(int column) const;
    [[nodiscard]] double columnDouble(int column) const;
    [[nodiscard]] std::string columnText(int column) const;  // NULL reads as ""
    [[nodiscard]] bool columnIsNull(int column) const;
    [[nodiscard]] SQLiteValue::Blob columnBlob(int column) const;  // NULL reads as empty

private:
    friend class SQLiteDatabase;
    explicit SQLiteStatement(sqlite3_stmt* statement) : m_statement(statement) {}

    [[nodiscard]] std::string currentMessage() const;
    // bind, copying the values or (for run) reading them where they are.
    [[nodiscard]] Expected<void, SQLiteError> bindWith(const std::vector<SQLiteValue>& values, bool copied);

    sqlite3_stmt* m_statement = nullptr;
};

}  // namespace kestrune
