#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace stellwick {

class AppModel;

using TreePtr = std::shared_ptr<const kestrune::ScanTree>;

// The section models AppModel makes on first use, one of each.
enum class SectionModelKind {
    analyzer,
    explorer,
    duplicates,
    crossLocation,
    cleanup,
    uninstaller,
    similarPhotos,
    organizer,
    history,
    recovery,
};

// The base of every section model: the back-reference to the root model and
// the calls AppModel makes into the sections when the tree or the disk
// changes. Each call does nothing here; a section overrides those it answers,
// so a section not built yet has a model that does nothing. GUI thread only.
class SectionModel : public QObject {
    Q_OBJECT
public:
    SectionModel(AppModel& app, SectionModelKind kind) : m_app(app), m_kind(kind) {}

    [[nodiscard]] AppModel& app() const { return m_app; }
    [[nodiscard]] SectionModelKind kind() const { return m_kind; }

    // A different tree is shown (a finished scan, a first live snapshot, a
    // restore, a stop): back to the root of the current tree.
    virtual void reset() {}
    // The tree was brought up to date in place: keep selection and the like by path.
    virtual void carryOver(const TreePtr& /*from*/, const TreePtr& /*to*/) {}
    // The Disk Explorer: show folder entry `folder` of the current tree with
    // entry `selected` selected, remembering the way back.
    virtual void navigateToEntry(std::int32_t /*folder*/, std::int32_t /*selected*/) {}
    // Read again what the section shows (the File Explorer's folder, the history).
    virtual void reload() {}
    // The File Explorer's folder; none before its first navigation.
    [[nodiscard]] virtual std::optional<std::string> currentPath() const { return std::nullopt; }
    virtual void navigate(const std::string& /*folder*/) {}
    // After a finished scan; `startSearch` for a full one (Duplicate Finder).
    virtual void scanTreeDidChange(bool /*startSearch*/) {}
    // A scan of `root` ended without a tree: stopped (no message) or failed.
    virtual void scanEnded(const std::string& /*root*/, const std::optional<QString>& /*failure*/) {}
    // Smart Cleanup: forget the results of the previous tree; analyse the new one.
    virtual void clearResults() {}
    virtual void analyzeIfNeeded() {}
    [[nodiscard]] virtual bool isShowingCloudDrive() const { return false; }
    // Start the section's own background work (organizer runs, application watchers).
    virtual void start() {}
    // What the status line names: the Disk Explorer's shown folder, the Duplicate
    // Finder's scope, the Storage History's root.
    [[nodiscard]] virtual std::optional<std::int32_t> focusIndex() const { return std::nullopt; }
    // The Disk Explorer's selected entries of the current tree, none inside
    // another, in tree order (the Edit menu's Cut and Copy act on them).
    [[nodiscard]] virtual std::vector<std::int32_t> selectedEntries() const { return {}; }
    // The Disk Explorer: mark the files of one kind in its chart; none clears it.
    virtual void highlightCategory(std::optional<kestrune::FileCategory> /*category*/) {}
    [[nodiscard]] virtual std::optional<std::string> scopePath() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> selectedRoot() const { return std::nullopt; }
    // The section's own background work runs (a duplicate search, a cleanup
    // analysis); the sidebar marks the section busy. Emit busyChanged on a change.
    [[nodiscard]] virtual bool isBusy() const { return false; }

signals:
    void busyChanged();
    // What the status line names (focus, scope, root) changed.
    void statusLineChanged();

private:
    AppModel& m_app;
    SectionModelKind m_kind;
};

// How a section's model is made. The application's composition registers one
// factory per built section before the first AppModel asks for a model; a kind
// without a factory gets the plain base, which answers nothing.
using SectionModelFactory = std::function<std::unique_ptr<SectionModel>(AppModel&)>;
void registerSectionModelFactory(SectionModelKind kind, SectionModelFactory factory);
[[nodiscard]] std::unique_ptr<SectionModel> makeSectionModel(SectionModelKind kind, AppModel& app);

}  // namespace stellwick
