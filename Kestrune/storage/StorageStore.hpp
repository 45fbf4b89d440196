#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Kestrune/storage/SQLiteDatabase.hpp"
#include "Kestrune/storage/SQLiteError.hpp"

namespace kestrune {

// A rule that could not be written as JSON; saveRules then stores nothing.
struct RuleEncodingError {
    std::string message;  // the encoder's text
    friend bool operator==(const RuleEncodingError&, const RuleEncodingError&) = default;
};
using RuleSaveError = std::variant<SQLiteError, RuleEncodingError>;

// One remembered folder's bookmark as stored: the standardized path and the
// bookmark bytes its maker produced.
struct BookmarkEntry {
    std::string path;
    SQLiteValue::Blob data;
    friend bool operator==(const BookmarkEntry&, const BookmarkEntry&) = default;
};

// The application's database: scan history, volume usage, the operation
// journal, organizer rules and remembered folder bookmarks. Owns the one
// connection. Thread-safe: every operation holds m_mutex for its whole run, so
// operations run one at a time and the connection (opened without SQLite's
// mutex) is never used by two threads at once. Failures are SQLiteError values;
// a failed write of several rows leaves nothing behind.
class StorageStore final {
public:
    // <data home>/<folderName>/Storage.sqlite, creating the folders. The caller
    // passes the bundle identifier. Fails with the file system's error.
    [[nodiscard]] static Expected<std::string, PlatformError> defaultDatabaseURL(std::string_view folderName);

    // Opens the file (or ":memory:") and brings its schema to version 2.
    [[nodiscard]] static Expected<std::unique_ptr<StorageStore>, SQLiteError> open(const std::string& path);

    StorageStore(const StorageStore&) = delete;
    StorageStore& operator=(const StorageStore&) = delete;

    // Retention limits of saveScan; not stored in the database.
    [[nodiscard]] int folderDepthLimit() const;
    void setFolderDepthLimit(int depth);
    [[nodiscard]] std::int64_t deepFolderThreshold() const;
    void setDeepFolderThreshold(std::int64_t bytes);
    [[nodiscard]] int maxFolderRows() const;
    void setMaxFolderRows(int rows);

    // Organizer rules: the whole ordered list is replaced, all or nothing.
    // Rows whose JSON no longer decodes are left out of loadRules.
    [[nodiscard]] Expected<void, RuleSaveError> saveRules(const std::vector<OrganizationRule>& rules);
    [[nodiscard]] Expected<std::vector<OrganizationRule>, SQLiteError> loadRules();

    // Remembered folder bookmarks, oldest saved first; saving a path again
    // replaces its data and moves it last.
    [[nodiscard]] Expected<void, SQLiteError> saveBookmark(const std::string& path,
                                                           const SQLiteValue::Blob& data);
    [[nodiscard]] Expected<std::vector<BookmarkEntry>, SQLiteError> bookmarks();
    [[nodiscard]] Expected<void, SQLiteError> deleteBookmark(const std::string& path);

    // The schema version this code writes; newer files are used as they are.
    static constexpr std::int64_t schemaVersion = 2;

private:
    explicit StorageStore(SQLiteDatabase database) : m_db(std::move(database)) {}

    // Brings a freshly opened database to schemaVersion; each step is one transaction.
    [[nodiscard]] static Expected<void, SQLiteError> migrate(SQLiteDatabase& database);

    mutable std::mutex m_mutex;  // held by every operation for its whole run
    SQLiteDatabase m_db;
    int m_folderDepthLimit = 3;
    std::int64_t m_deepFolderThreshold = 104'857'600;
    int m_maxFolderRows = 20'000;
};

// The user's text for a failed saveRules.
[[nodiscard]] std::string description(const RuleSaveError& error);

}  // namespace kestrune
