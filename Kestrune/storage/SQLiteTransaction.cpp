/*
 * Ties a write transaction to an object's lifetime, rolling back unless `commit` succeeded.
 */
#include "Kestrune/storage/SQLiteTransaction.hpp"

#include <utility>

#include "Kestrune/storage/SQLiteDatabase.hpp"

namespace kestrune {

Expected<SQLiteTransaction, SQLiteError> SQLiteTransaction::begin(SQLiteDatabase& database) {
    if (auto begun = database.execute("BEGIN IMMEDIATE"); !begun) return Unexpected(begun.error());
    return SQLiteTransaction(database);
}

// Nulling `other` keeps the temporary in `begin` from rolling back once it has moved into the
// result.
SQLiteTransaction::SQLiteTransaction(SQLiteTransaction&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)) {}

SQLiteTransaction::~SQLiteTransaction() {
    if (m_database) (void)m_database->execute("ROLLBACK");
}

Expected<void, SQLiteError> SQLiteTransaction::commit() {
    // A repeated commit succeeds without touching the database.
    if (!m_database) return {};
    auto committed = m_database->execute("COMMIT");
    if (committed) m_database = nullptr;
    return committed;
}

}  // namespace kestrune
