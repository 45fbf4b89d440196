#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/fileops/ExpectedItemState.hpp"
#include "Stellwick/diskexplorer/AnalyzerContext.hpp"
#include "Stellwick/diskexplorer/ChartColors.hpp"

namespace stellwick {

// What the Disk Explorer screen needs of the application: the scan and its
// state, the settings it shows and switches, and the few application
// operations its items start. The application's root model answers it; the
// screen never scans, moves or deletes anything itself. GUI thread only.
class DiskExplorerHost : public QObject, public AnalyzerContext {
    Q_OBJECT
public:
    enum class ScanPhase { idle, scanning, failed };

    using QObject::QObject;

    [[nodiscard]] virtual ScanPhase scanPhase() const = 0;
    // The root of a running or failed scan.
    [[nodiscard]] virtual std::string scanRoot() const = 0;
    [[nodiscard]] virtual QString scanFailure() const = 0;
    [[nodiscard]] virtual bool isLiveScan() const = 0;
    [[nodiscard]] virtual bool rootUnavailable() const = 0;
    [[nodiscard]] virtual bool isRestoringScan() const = 0;
    // The window shows the offer to undo the last move to the Trash, floating
    // over the bottom edge of the screen.
    [[nodiscard]] virtual bool showsUndoOffer() const { return false; }

    virtual void startScan(const std::string& root) = 0;
    virtual void chooseFolderAndScan() = 0;
    virtual void cancelScan() = 0;
    virtual void applyPendingChanges() = 0;
    // Moves the paths to the Trash as one batch; a file whose size or
    // modification time is no longer what `expected` holds (read when the user
    // confirmed) is left alone. Failures are reported by the application.
    virtual void moveToTrash(const std::vector<std::string>& paths,
                             const std::map<std::string, kestrune::ExpectedItemState>& expected) = 0;
    // The display names of the cloud drives holding any of the paths.
    [[nodiscard]] virtual std::vector<std::string> cloudProviderNames(const std::vector<std::string>& /*paths*/) const {
        return {};
    }
    // The item's new path once renamed, none when it failed (the application says why).
    using PathDone = std::function<void(const std::optional<std::string>& path)>;
    // Renames the item as a batch; `done` runs after the tree was brought up to date.
    virtual void rename(const std::string& path, const std::string& newName, PathDone done) = 0;
    // Makes a new folder with a free "untitled folder" name in `parent`; `done`
    // gets its path after the tree was brought up to date, none when access was
    // refused or it failed (the application says why).
    virtual void createFolder(const std::string& parent, PathDone done) = 0;
    // The application's copy-or-move into a folder, the File Explorer's too:
    // copies (keeping both on a name clash) or moves (failing on one) the
    // sources into the folder as one journaled batch, after asking for access
    // to it; a source that is the folder itself is left out.
    virtual void moveOrCopy(const std::vector<std::string>& sources, const std::string& destination, bool copy) = 0;
    // The same into a folder the user chooses first.
    virtual void moveOrCopyToChosenFolder(const std::vector<std::string>& sources, bool copy) = 0;
    // Why the protected-path policy refuses changes to the path, as a user
    // text; empty when it allows them.
    [[nodiscard]] virtual QString protectionReason(const std::string& path) const = 0;
    [[nodiscard]] bool isProtected(const std::string& path) const { return !protectionReason(path).isEmpty(); }
    // The home Trash ($XDG_DATA_HOME/Trash) in the form of the scan's paths;
    // empty when unknown (a volume's Trash is still known by its name).
    [[nodiscard]] virtual std::string homeTrash() const { return {}; }
    // The display name of the cloud drive holding the path; empty outside every one.
    [[nodiscard]] virtual QString cloudProvider(const std::string& path) const = 0;
    virtual void revealInFileManager(const std::vector<std::string>& paths) = 0;
    // Opens the Duplicate Finder on the folder and searches it.
    virtual void findDuplicates(const std::string& /*folder*/) {}
    // Asks for the information sheet of the paths; an empty list asks for nothing.
    virtual void showInfo(const std::vector<std::string>& paths) = 0;

    // The file clipboard: items cut or copied, and a paste into a folder that
    // moves the items of a current cut and copies anything else. A host
    // without a clipboard has nothing to paste.
    virtual void cutToClipboard(const std::vector<std::string>& /*paths*/) {}
    virtual void copyToClipboard(const std::vector<std::string>& /*paths*/) {}
    [[nodiscard]] virtual bool clipboardHasItems() const { return false; }
    [[nodiscard]] virtual bool clipboardHoldsCut() const { return false; }
    virtual void pasteInto(const std::string& /*folder*/) {}
    // The path (standardized) is an item of the current cut.
    [[nodiscard]] virtual bool isCut(const std::string& /*path*/) const { return false; }

    // Settings the screen shows and switches.
    [[nodiscard]] virtual bool showsSunburst() const = 0;
    virtual void setShowsSunburst(bool sunburst) = 0;
    virtual void setUseAllocatedSize(bool allocated) = 0;
    [[nodiscard]] virtual ChartColors chartColors() const = 0;
    // The palette's stored name; a change rebuilds the chart.
    [[nodiscard]] virtual QString paletteName() const = 0;
    // A stored number of the preferences; 0 when unset.
    [[nodiscard]] virtual double storedNumber(const QString& key) const = 0;
    virtual void storeNumber(const QString& key, double value) = 0;

signals:
    void treeChanged();
    void scanStateChanged();
    void settingsChanged();
    // The clipboard changed: rows of a cut are dimmed or shown again.
    void clipboardChanged();
    void undoOfferChanged();
};

}  // namespace stellwick
