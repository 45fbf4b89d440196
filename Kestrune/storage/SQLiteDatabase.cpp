/*
 * Wraps a SQLite connection and its prepared statements in move-only owners and turns result codes
 * into SQLiteError values. open configures the connection, execute runs plain SQL text, and
 * prepare hands out a statement. A statement is then either driven by bind, step and the column
 * readers, or by run, which does the whole cycle and discards rows. Error text is fetched from the
 * connection right after the failing call, since a later call on it may replace the message.
 */
#include "Kestrune/storage/SQLiteDatabase.hpp"

#include <sqlite3.h>

#include <utility>

namespace kestrune {
namespace {

std::string connectionMessage(sqlite3* handle) {
    const char* text = handle ? sqlite3_errmsg(handle) : nullptr;
    return text ? std::string(text) : std::string("unknown error");
}

}  // namespace

Expected<SQLiteDatabase, SQLiteError> SQLiteDatabase::open(const std::string& path) {
    sqlite3* handle = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own lock on the connection, so the connection and
    // its statements must not be used by two threads at the same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (result != SQLITE_OK || handle == nullptr) {
        // SQLite usually returns a handle even when opening fails; the message is read from it
        // first, and then it still has to be closed.
        std::string message = handle ? connectionMessage(handle) : std::string("unknown error");
        if (handle) sqlite3_close(handle);
        // The mask reduces an extended result code to its primary one: 266 (SQLITE_IOERR_READ)
        // becomes 10 (SQLITE_IOERR).
        return Unexpected(SQLiteError::open(std::move(message), result & 0xff));
    }
    SQLiteDatabase database(handle);  // closes the connection on every failure below
    // Foreign key enforcement is a setting of the connection and is not stored in the file, so it
    // is made at every open.
    if (auto on = database.execute("PRAGMA foreign_keys = ON"); !on) return Unexpected(on.error());
    // An in-memory database cannot use a write-ahead log. For files, WAL with NORMAL syncs less
    // often: a power loss may undo the latest commits but does not corrupt the database.
    if (path != ":memory:") {
        if (auto wal = database.execute("PRAGMA journal_mode = WAL"); !wal) return Unexpected(wal.error());
        if (auto sync = database.execute("PRAGMA synchronous = NORMAL"); !sync) {
            return Unexpected(sync.error());
        }
    }
    return database;
}

// The source is left with a null handle, which its destructor skips, so the connection is closed
// once.
SQLiteDatabase::SQLiteDatabase(SQLiteDatabase&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

SQLiteDatabase& SQLiteDatabase::operator=(SQLiteDatabase&& other) noexcept {
    if (this != &other) {
        if (m_handle) sqlite3_close_v2(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

SQLiteDatabase::~SQLiteDatabase() {
    // sqlite3_close_v2 puts off the real close until the remaining statements are finalized, so a
    // SQLiteStatement may outlive this object.
    if (m_handle) sqlite3_close_v2(m_handle);
}

// sqlite3_exec runs every statement in the text, stopping at the first error, and without a
// callback result rows are dropped.
Expected<void, SQLiteError> SQLiteDatabase::execute(const std::string& sql) {
    char* errorText = nullptr;
    const int result = sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &errorText);
    if (result == SQLITE_OK) return {};
    std::string message = errorText ? std::string(errorText) : connectionMessage(m_handle);
    // SQLite allocated this text, so it is released with sqlite3_free, after the copy above; a
    // null pointer is accepted.
    sqlite3_free(errorText);
    return Unexpected(SQLiteError::step(std::move(message), result & 0xff));
}

Expected<SQLiteStatement, SQLiteError> SQLiteDatabase::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &statement, nullptr);
    // Empty or comment-only SQL returns SQLITE_OK without a statement, and that too is reported as
    // an error. Only the first statement in the text is compiled.
    if (result != SQLITE_OK || statement == nullptr) {
        std::string message = connectionMessage(m_handle);
        sqlite3_finalize(statement);
        return Unexpected(SQLiteError::prepare(std::move(message), sql, result & 0xff));
    }
    return SQLiteStatement(statement);
}

// A failure gives 0, which is also the version of a new database, so callers cannot tell the two
// apart.
std::int64_t SQLiteDatabase::userVersion() {
    auto statement = prepare("PRAGMA user_version");
    if (!statement) return 0;
    auto row = statement->step();
    if (!row || !*row) return 0;
    return statement->columnInt64(0);
}

Expected<void, SQLiteError> SQLiteDatabase::setUserVersion(std::int64_t version) {
    return execute("PRAGMA user_version = " + std::to_string(version));
}

std::int64_t SQLiteDatabase::lastInsertRowID() const { return sqlite3_last_insert_rowid(m_handle); }

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)) {}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

// Finalizing a null statement does nothing, so a moved-from object needs no check.
SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(m_statement); }

std::string SQLiteStatement::currentMessage() const {
    return connectionMessage(sqlite3_db_handle(m_statement));
}

Expected<void, SQLiteError> SQLiteStatement::bind(const std::vector<SQLiteValue>& values) {
    // SQLite makes its own copies here, so the caller's values may be gone before the first step.
    return bindWith(values, true);
}

Expected<void, SQLiteError> SQLiteStatement::bindWith(const std::vector<SQLiteValue>& values, bool copied) {
    // SQLite refuses to bind to a statement that is partway through its rows, so it is reset
    // first. A reset keeps the old bindings; clearing them makes parameters without a new value
    // NULL.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    // Values bound without a copy must outlive every step that reads them.
    const sqlite3_destructor_type keep = copied ? SQLITE_TRANSIENT : SQLITE_STATIC;
    // SQLite numbers parameters from 1. More values than parameters fail with SQLITE_RANGE.
    int position = 1;
    for (const SQLiteValue& value : values) {
        const int result = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(m_statement, position, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(m_statement, position, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    return sqlite3_bind_text(m_statement, position, v.c_str(), -1, keep);
                } else if constexpr (std::is_same_v<T, SQLiteValue::Blob>) {
                    // A zero-length blob, never NULL: SQLite binds NULL for a null pointer.
                    static const std::uint8_t empty = 0;
                    const void* bytes = v.empty() ? &empty : v.data();
                    return sqlite3_bind_blob64(m_statement, position, bytes, v.size(), keep);
                } else {
                    return sqlite3_bind_null(m_statement, position);
                }
            },
            value.storage());
        if (result != SQLITE_OK) return Unexpected(SQLiteError::bind(currentMessage(), result & 0xff));
        ++position;
    }
    return {};
}

// True means a row is ready for the column readers, false that the statement has finished.
Expected<bool, SQLiteError> SQLiteStatement::step() {
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    return Unexpected(SQLiteError::step(currentMessage(), result & 0xff));
}

Expected<void, SQLiteError> SQLiteStatement::run(const std::vector<SQLiteValue>& values) {
    // The values live until this returns: SQLite reads them where they are,
    // and lets go of them before the caller's go.
    Expected<void, SQLiteError> outcome = bindWith(values, false);
    // A failed bind skips the loop but still reaches the cleanup below. Rows are stepped over, so
    // a statement that returns some still runs to its end.
    while (outcome) {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW) continue;
        if (result != SQLITE_DONE) outcome = Unexpected(SQLiteError::step(currentMessage(), result & 0xff));
        break;
    }
    // The outcome already holds its error text, so resetting cannot lose it; the statement is then
    // ready for another run.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    return outcome;
}

// Columns count from 0 and can be read only while step has a row ready. A NULL reads as 0.
std::int64_t SQLiteStatement::columnInt64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double SQLiteStatement::columnDouble(int column) const { return sqlite3_column_double(m_statement, column); }

std::string SQLiteStatement::columnText(int column) const {
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    if (!text) return {};
    // The length is asked for after the text, so that it counts the bytes of the UTF-8 form; using
    // it keeps any zero bytes inside the value.
    const int length = sqlite3_column_bytes(m_statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

// To be asked before the column is read in another type, since SQLite leaves the reported type
// undefined after a conversion.
bool SQLiteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

SQLiteValue::Blob SQLiteStatement::columnBlob(int column) const {
    const void* bytes = sqlite3_column_blob(m_statement, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL; only columnIsNull
    // tells them apart.
    if (!bytes) return {};
    const int length = sqlite3_column_bytes(m_statement, column);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    // The bytes belong to SQLite and last only until the next step, reset or finalize, so they are
    // copied out.
    return SQLiteValue::Blob(first, first + length);
}

}  // namespace kestrune
