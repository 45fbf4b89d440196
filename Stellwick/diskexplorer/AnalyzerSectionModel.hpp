#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"

class QWidget;

namespace stellwick {

// The Disk Explorer's host over the application's root model: its tree,
// scan state and settings, and its scan, Trash and reveal operations. The
// tree is announced a turn after AppModel replaced it, once AppModel has
// reset or carried over the section model for it. GUI thread only.
class AppDiskExplorerHost final : public DiskExplorerHost {
    Q_OBJECT
public:
    explicit AppDiskExplorerHost(AppModel& app);

    [[nodiscard]] std::shared_ptr<const kestrune::ScanTree> tree() const override;
    [[nodiscard]] bool useAllocatedSize() const override;
    [[nodiscard]] ScanPhase scanPhase() const override;
    [[nodiscard]] std::string scanRoot() const override;
    [[nodiscard]] QString scanFailure() const override;
    [[nodiscard]] bool isLiveScan() const override;
    [[nodiscard]] bool rootUnavailable() const override;
    [[nodiscard]] bool isRestoringScan() const override;
    [[nodiscard]] bool showsUndoOffer() const override;
    void startScan(const std::string& root) override;
    void chooseFolderAndScan() override;
    void cancelScan() override;
    void applyPendingChanges() override;
    void moveToTrash(const std::vector<std::string>& paths,
                     const std::map<std::string, kestrune::ExpectedItemState>& expected) override;
    [[nodiscard]] std::vector<std::string> cloudProviderNames(const std::vector<std::string>& paths) const override;
    void rename(const std::string& path, const std::string& newName, PathDone done) override;
    void createFolder(const std::string& parent, PathDone done) override;
    void moveOrCopy(const std::vector<std::string>& sources, const std::string& destination, bool copy) override;
    void moveOrCopyToChosenFolder(const std::vector<std::string>& sources, bool copy) override;
    [[nodiscard]] QString protectionReason(const std::string& path) const override;
    [[nodiscard]] std::string homeTrash() const override;
    [[nodiscard]] QString cloudProvider(const std::string& path) const override;
    void revealInFileManager(const std::vector<std::string>& paths) override;
    void findDuplicates(const std::string& folder) override;
    void showInfo(const std::vector<std::string>& paths) override;
    void cutToClipboard(const std::vector<std::string>& paths) override;
    void copyToClipboard(const std::vector<std::string>& paths) override;
    [[nodiscard]] bool clipboardHasItems() const override;
    [[nodiscard]] bool clipboardHoldsCut() const override;
    void pasteInto(const std::string& folder) override;
    [[nodiscard]] bool isCut(const std::string& path) const override;
    [[nodiscard]] bool showsSunburst() const override;
    void setShowsSunburst(bool sunburst) override;
    void setUseAllocatedSize(bool allocated) override;
    [[nodiscard]] ChartColors chartColors() const override;
    [[nodiscard]] QString paletteName() const override;
    [[nodiscard]] double storedNumber(const QString& key) const override;
    void storeNumber(const QString& key, double value) override;

private:
    AppModel& m_app;  // borrowed; owns the section model that owns this host
    std::jthread m_worker;  // the folder being made; last member, so joined first
};

// The Disk Explorer's section model as AppModel makes it: the AnalyzerModel
// and its host. AppModel calls reset and carryOver when it replaces the tree.
// Made outside AppModel's factory, it follows the tree on its own: a tree of
// the same root carries the state over, any other resets it.
class AnalyzerSectionModel final : public SectionModel {
    Q_OBJECT
public:
    explicit AnalyzerSectionModel(AppModel& app);
    ~AnalyzerSectionModel() override;

    [[nodiscard]] AnalyzerModel& analyzer() { return *m_analyzer; }
    [[nodiscard]] AppDiskExplorerHost& host() { return *m_host; }

    void reset() override;
    void carryOver(const TreePtr& from, const TreePtr& to) override;
    void navigateToEntry(std::int32_t folder, std::int32_t selected) override;
    [[nodiscard]] std::optional<std::int32_t> focusIndex() const override;
    [[nodiscard]] std::vector<std::int32_t> selectedEntries() const override;
    void highlightCategory(std::optional<kestrune::FileCategory> category) override;

private:
    void treeReplaced();

    std::unique_ptr<AppDiskExplorerHost> m_host;
    std::unique_ptr<AnalyzerModel> m_analyzer;
    TreePtr m_shownTree;  // the tree the screen was last told about
    bool m_shownLive = false;
};

// The Disk Explorer screen for the application: with the section model
// AppModel made when that is an AnalyzerSectionModel, else with one of its own.
[[nodiscard]] QWidget* makeDiskExplorerScreen(AppModel& app);

}  // namespace stellwick
