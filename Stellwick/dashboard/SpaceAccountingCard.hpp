#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/volumes/SpaceAccounting.hpp"
#include "Kestrune/volumes/VolumeInfo.hpp"

class QVBoxLayout;

namespace stellwick {

class AppModel;

// The card "Where Your Space Is": after a scan of a volume's root, how that
// volume's capacity splits into what the scan found, what it could not see,
// and free space. It can also count local snapshots with a snapshot tool;
// no Linux volume has them and this system has no such tool, so the card
// starts none unless one is given, and never shows a count. Hidden (and
// taking no place) without such a scan. GUI thread; a count runs on a worker.
class SpaceAccountingCard final : public QWidget {
    Q_OBJECT
public:
    explicit SpaceAccountingCard(AppModel& model, QWidget* parent = nullptr);

    // The volume whose path equals the tree's root path as text; none without
    // a tree or for a root below a volume's root.
    [[nodiscard]] static std::optional<kestrune::VolumeInfo> describedVolume(
        const std::vector<kestrune::VolumeInfo>& volumes, const kestrune::ScanTree* tree);
    [[nodiscard]] static std::optional<kestrune::VolumeInfo> describedVolume(const AppModel& model);
    // The split of that volume, always by allocated size.
    [[nodiscard]] static kestrune::SpaceAccounting accounting(const kestrune::VolumeInfo& volume,
                                                              std::int64_t rootAllocatedSize);

    // The snapshot tool's lines that name a local snapshot.
    [[nodiscard]] static int countSnapshotLines(std::string_view output);
    // Runs the snapshot tool for a volume path and counts its snapshots: an
    // argument vector, errors to /dev/null, a bounded read and a time limit.
    // None when sandboxed, when the tool cannot start or runs out of time.
    // Blocking; any thread.
    [[nodiscard]] static std::optional<int> localSnapshotCount(const std::string& volumePath, bool sandboxed,
                                                               const std::string& tool,
                                                               std::chrono::milliseconds timeLimit =
                                                                   std::chrono::seconds(10));
    // The last completed count, for tests.
    [[nodiscard]] std::optional<int> snapshots() const { return m_snapshots; }
    // The tool run by this card: none here, so no count starts; tests give a fixture.
    [[nodiscard]] const std::optional<std::string>& snapshotTool() const { return m_tool; }
    void setSnapshotTool(std::string tool) { m_tool = std::move(tool); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void countSnapshotsIfNeeded();

    AppModel& m_model;  // outlives the Dashboard
    QVBoxLayout* m_rows = nullptr;
    std::optional<int> m_snapshots;
    std::optional<std::string> m_countedRoot;  // the root whose count ran or runs
    std::uint64_t m_countGeneration = 0;       // a count for an earlier root is dropped
    std::optional<std::string> m_tool;
};

}  // namespace stellwick
