/*
 * Stands in for the disk explorer's host, so a test can drive the screen without scanning or
 * changing a disk. A test sets the public fields, most getters hand them straight back, and
 * requests are appended to lists or counted for the test to compare afterwards. Requests leave the
 * stored state alone: a recorded scan changes neither phase nor root, so the test moves those on
 * itself. The two display setters also emit settingsChanged; writing their fields directly emits
 * nothing.
 */
#pragma once

#include <QMap>

#include <map>
#include <set>

#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"

namespace stellwick::testing {

// A host holding plain values, recording what the screen asks of it.
class FakeDiskExplorerHost final : public DiskExplorerHost {
public:
    // Null until a test assigns one, so tree() starts out returning null.
    std::shared_ptr<const kestrune::ScanTree> currentTree;
    bool allocated = true;
    ScanPhase phase = ScanPhase::idle;
    std::string root;
    QString failure;
    bool live = false;
    bool sunburst = true;
    QString palette = QStringLiteral("balanced");
    // Matched as whole strings: with "/a" in the set, "/a/b" is still unprotected.
    std::set<std::string> protectedPaths;
    QString protectionText = QStringLiteral("Protected by your settings");
    std::vector<std::string> startedScans;
    int chooseFolderCount = 0;
    std::vector<std::vector<std::string>> trashed;
    QMap<QString, double> numbers;

    [[nodiscard]] std::shared_ptr<const kestrune::ScanTree> tree() const override { return currentTree; }
    [[nodiscard]] bool useAllocatedSize() const override { return allocated; }
    [[nodiscard]] ScanPhase scanPhase() const override { return phase; }
    [[nodiscard]] std::string scanRoot() const override { return root; }
    [[nodiscard]] QString scanFailure() const override { return failure; }
    [[nodiscard]] bool isLiveScan() const override { return live; }
    [[nodiscard]] bool rootUnavailable() const override { return false; }
    bool restoring = false;
    [[nodiscard]] bool isRestoringScan() const override { return restoring; }
    void startScan(const std::string& path) override { startedScans.push_back(path); }
    void chooseFolderAndScan() override { ++chooseFolderCount; }
    void cancelScan() override {}
    void applyPendingChanges() override {}
    // Grows together with trashed: entry i here holds the expected states passed with the paths of
    // trashed[i].
    std::vector<std::map<std::string, kestrune::ExpectedItemState>> trashExpected;
    void moveToTrash(const std::vector<std::string>& paths,
                     const std::map<std::string, kestrune::ExpectedItemState>& expected) override {
        trashed.push_back(paths);
        trashExpected.push_back(expected);
    }
    std::vector<std::pair<std::string, std::string>> renamed;
    // Calls done before returning, so a test needs no event loop to see the result; an empty
    // callback is skipped.
    void rename(const std::string& path, const std::string& newName, PathDone done) override {
        renamed.emplace_back(path, newName);
        if (done) done(std::nullopt);
    }
    struct Transfer {
        std::vector<std::string> sources;
        std::string destination;
        bool copy = false;
        // Compares sources in order as well as destination and copy, so a test can check a whole
        // request at once.
        friend bool operator==(const Transfer&, const Transfer&) = default;
    };
    std::vector<Transfer> transfers;
    void moveOrCopy(const std::vector<std::string>& sources, const std::string& destination, bool copy) override {
        transfers.push_back({sources, destination, copy});
    }
    void moveOrCopyToChosenFolder(const std::vector<std::string>& sources, bool copy) override {
        // The fixed text takes the place of a picked folder, which keeps both kinds of transfer in
        // one list in the order they were asked for.
        transfers.push_back({sources, "(chosen)", copy});
    }
    std::vector<std::string> createdIn;
    void createFolder(const std::string& parent, PathDone done) override {
        createdIn.push_back(parent);
        if (done) done(std::nullopt);
    }
    [[nodiscard]] QString protectionReason(const std::string& path) const override {
        // A path outside the set gives a null QString, which also counts as empty.
        return protectedPaths.contains(path) ? protectionText : QString();
    }
    std::string trashFolder;
    [[nodiscard]] std::string homeTrash() const override { return trashFolder; }
    [[nodiscard]] QString cloudProvider(const std::string& /*path*/) const override { return {}; }
    void revealInFileManager(const std::vector<std::string>& /*paths*/) override {}
    std::vector<std::vector<std::string>> infoRequests;
    void showInfo(const std::vector<std::string>& paths) override { infoRequests.push_back(paths); }
    [[nodiscard]] bool showsSunburst() const override { return sunburst; }
    // Emits even when the value is the same as before, as does setUseAllocatedSize.
    void setShowsSunburst(bool value) override {
        sunburst = value;
        emit settingsChanged();
    }
    void setUseAllocatedSize(bool value) override {
        allocated = value;
        emit settingsChanged();
    }
    [[nodiscard]] ChartColors chartColors() const override { return ChartColors::standard(); }
    [[nodiscard]] QString paletteName() const override { return palette; }
    // A key that was never stored reads as 0.0, and reading it adds no entry.
    [[nodiscard]] double storedNumber(const QString& key) const override { return numbers.value(key); }
    void storeNumber(const QString& key, double value) override { numbers[key] = value; }
};

}  // namespace stellwick::testing
