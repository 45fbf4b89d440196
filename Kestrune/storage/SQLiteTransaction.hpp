#pragma once

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/storage/SQLiteError.hpp"

namespace kestrune {

class SQLiteDatabase;

// A write transaction begun with "BEGIN IMMEDIATE", so the write lock is taken
// at the start. Rolled back when it goes away uncommitted (also after a failed
// COMMIT); a failed rollback is dropped, since the caller is already reporting
// the error that caused it. Borrows the database, which must outlive it.
class SQLiteTransaction final {
public:
    [[nodiscard]] static Expected<SQLiteTransaction, SQLiteError> begin(SQLiteDatabase& database);

    SQLiteTransaction(SQLiteTransaction&& other) noexcept;
    SQLiteTransaction& operator=(SQLiteTransaction&&) = delete;
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;
    ~SQLiteTransaction();

    [[nodiscard]] Expected<void, SQLiteError> commit();

private:
    explicit SQLiteTransaction(SQLiteDatabase& database) : m_database(&database) {}

    SQLiteDatabase* m_database;  // null once committed or moved from
};

}  // namespace kestrune
