#pragma once

#include <string>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/storage/SQLiteDatabase.hpp"
#include "Kestrune/storage/SQLiteError.hpp"
#include "Kestrune/storage/SQLiteValue.hpp"

namespace kestrune {

// Steps a bound statement to its end, reading each row with `read` (called
// with the statement on the row); rows read before a failure are dropped
// with it.
template <typename T, typename Read>
[[nodiscard]] Expected<std::vector<T>, SQLiteError> collectRows(SQLiteStatement& statement, Read read) {
    std::vector<T> rows;
    for (;;) {
        auto row = statement.step();
        if (!row) return Unexpected(row.error());
        if (!*row) return rows;
        rows.push_back(read(statement));
    }
}

// Prepares `sql`, binds `values` and collects its rows as collectRows does.
template <typename T, typename Read>
[[nodiscard]] Expected<std::vector<T>, SQLiteError> queryRows(SQLiteDatabase& database, const std::string& sql,
                                                              const std::vector<SQLiteValue>& values, Read read) {
    auto statement = database.prepare(sql);
    if (!statement) return Unexpected(statement.error());
    if (auto bound = statement->bind(values); !bound) return Unexpected(bound.error());
    return collectRows<T>(*statement, read);
}

}  // namespace kestrune
