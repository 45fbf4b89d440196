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

    [[nodiscard]] static SQLiteError open(std::string message) { return {Kind::open, std::move(message), {}}; }
    [[nodiscard]] static SQLiteError prepare(std::string message, std::string sql) {
        return {Kind::prepare, std::move(message), std::move(sql)};
    }
    [[nodiscard]] static SQLiteError step(std::string message) { return {Kind::step, std::move(message), {}}; }
    [[nodiscard]] static SQLiteError bind(std::string message) { return {Kind::bind, std::move(message), {}}; }

    // The user's text, e.g. "Database error: disk I/O error".
    [[nodiscard]] std::string description() const;

    friend bool operator==(const SQLiteError&, const SQLiteError&) = default;
};

}  // namespace kestrune
