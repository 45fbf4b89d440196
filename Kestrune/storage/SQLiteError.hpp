#pragma once

#include <string>

namespace kestrune {

// The one failure type of the SQLite layer: which step failed and SQLite's
// own text for it. A plain value; any thread.
struct SQLiteError {
    enum class Kind { open, prepare, step, bind };

    Kind kind{};
    std::string message;  // sqlite3_errmsg or sqlite3_exec's text
    std::string sql;      // the statement that failed to prepare; empty for other kinds
    int code = 0;         // SQLite's primary result code (SQLITE_FULL, ...); 0 when none was given

    [[nodiscard]] static SQLiteError open(std::string message, int code = 0) {
        return {Kind::open, std::move(message), {}, code};
    }
    [[nodiscard]] static SQLiteError prepare(std::string message, std::string sql, int code = 0) {
        return {Kind::prepare, std::move(message), std::move(sql), code};
    }
    [[nodiscard]] static SQLiteError step(std::string message, int code = 0) {
        return {Kind::step, std::move(message), {}, code};
    }
    [[nodiscard]] static SQLiteError bind(std::string message, int code = 0) {
        return {Kind::bind, std::move(message), {}, code};
    }

    // The user's text, e.g. "Database error: disk I/O error".
    [[nodiscard]] std::string description() const;

    friend bool operator==(const SQLiteError&, const SQLiteError&) = default;
};

}  // namespace kestrune
