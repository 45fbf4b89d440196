#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>

#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

QT_BEGIN_NAMESPACE
// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace stellwick::testing {

// Runs a statement on the database file directly, as another process would.
inline void runSql(const std::string& database, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << message;
}

// The open question of the given name, if any.
inline QMessageBox* question(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->objectName() == name) {
            return box;
        }
    }
    return nullptr;
}

// The question's button with this text, if any.
inline QPushButton* buttonNamed(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// Every regular file below a folder with its size, by path relative to it.
// Automation may move a file while it is listed: one gone meanwhile is left out.
inline std::map<std::string, std::uintmax_t> filesBelow(const std::string& folder) {
    std::map<std::string, std::uintmax_t> files;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::recursive_directory_iterator(); entries.increment(error)) {
        std::error_code statusError;
        if (!entries->is_regular_file(statusError)) continue;
        const std::uintmax_t size = entries->file_size(statusError);
        if (!statusError) files[std::filesystem::relative(entries->path(), folder).string()] = size;
    }
    return files;
}

// Gives a file a modification time two days back, as a file copied in with its date kept.
inline std::string makeOld(const std::string& path) {
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    return path;
}

// An application in a temporary home, its organizer with its rules loaded,
// and a Downloads folder to organize.
class OrganizerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        makeApp();
        kestrune::testing::makeFolders(downloads());
    }

    void makeApp() {
        app = fixture.makeModel();
        organizer().setTimings(fastTimings());
        ASSERT_TRUE(waitUntil([&] { return organizer().rulesLoaded(); }));
    }

    static OrganizerTimings fastTimings() {
        OrganizerTimings timings;
        timings.eventLatency = std::chrono::milliseconds(20);
        timings.quietPeriod = std::chrono::milliseconds(150);
        timings.stillChangingSeconds = 0.5;
        timings.secondLook = std::chrono::milliseconds(250);
        timings.retry = std::chrono::milliseconds(100);
        return timings;
    }

    [[nodiscard]] OrganizerModel& organizer() { return static_cast<OrganizerModel&>(app->organizer()); }
    [[nodiscard]] std::string downloads() const { return fixture.home() + "/Downloads"; }
    [[nodiscard]] std::string databasePath() const { return fixture.databaseFolder() + "/Storage.sqlite"; }

    // A rule that moves every file of `from` into `to`, on.
    kestrune::OrganizationRule addMoveRule(const std::string& name, const std::string& from, const std::string& to,
                                           bool automatic = false) {
        kestrune::OrganizationRule rule;
        rule.name = name;
        rule.sourceFolders = {from};
        rule.action = kestrune::RuleAction::moveTo(to);
        rule.runsAutomatically = automatic;
        organizer().addRule(rule);
        rule.isEnabled = true;
        organizer().updateRule(rule);
        if (automatic) becomeAutomatic(rule.id);
        return rule;
    }

    // Waits until the rule runs automatically, agreeing when asked about
    // files already in its folders.
    void becomeAutomatic(const kestrune::Uuid& id) {
        const auto isAutomatic = [&] {
            const auto& rules = organizer().rules();
            const auto found = std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return r.id == id; });
            return found != rules.end() && found->runsAutomatically;
        };
        ASSERT_TRUE(waitUntil([&] { return isAutomatic() || organizer().automaticStart().has_value(); }));
        if (!isAutomatic()) organizer().confirmAutomaticStart();
        ASSERT_TRUE(isAutomatic());
    }

    // Previews the selected rule and waits for its plan.
    bool previewSelected() {
        organizer().setScope(OrganizerScope::selectedRule);
        organizer().preview();
        return waitUntil([&] { return !organizer().isPlanning() && organizer().plan().has_value(); });
    }

    // Undoes the succeeded move of `source`, as from Recovery.
    void undoTheMoveOf(const std::string& source) {
        std::optional<kestrune::FileOperationRecord> moved;
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& record : app->recentOperations()) {
                if (record.sourcePath == source && record.status == kestrune::FileOperationStatus::succeeded) {
                    moved = record;
                }
            }
            return moved.has_value();
        }));
        bool undone = false;
        app->undo({*moved}, [&] { undone = true; });
        ASSERT_TRUE(waitUntil([&] { return undone; }));
    }

    bool runAndWait() {
        organizer().run();
        return waitUntil([&] { return !organizer().isExecuting() && organizer().lastResult().has_value(); });
    }

    AppFixture fixture;
    std::unique_ptr<AppModel> app;
};

}  // namespace stellwick::testing
