/*
 * Connects the disk analyzer to the application. AppDiskExplorerHost forwards the analyzer's
 * questions and file actions to AppModel and its services, and folds many app signals into a few
 * host signals. AnalyzerSectionModel owns that host and the AnalyzerModel built on it, and settles
 * the model's entry indices before it announces a replaced tree through the host.
 * makeDiskExplorerScreen puts the view on the app's section model, or on one that the screen
 * itself owns.
 */
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/EditingCommands.hpp"
#include "Stellwick/app/FileClipboard.hpp"
#include "Stellwick/app/ItemTransfer.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"
#include "Stellwick/views/ChartColors.hpp"

namespace stellwick {

// MARK: host

AppDiskExplorerHost::AppDiskExplorerHost(AppModel& app) : m_app(app) {
    // Two sources feed one signal, the app's own cut paths and the system clipboard, so a listener
    // has to read both the cut marks and the clipboard's contents again.
    connect(&m_app.clipboard(), &FileClipboard::cutPathsChanged, this, &DiskExplorerHost::clipboardChanged);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &DiskExplorerHost::clipboardChanged);
    // The signal does not say which of the four states changed; a receiver reads them all again. A
    // signal can join this list only if its signature matches the others, because the braces
    // deduce a single member pointer type.
    for (auto signal : {&AppModel::scanStateChanged, &AppModel::isLiveScanChanged, &AppModel::rootUnavailableChanged,
                        &AppModel::isRestoringScanChanged}) {
        connect(&m_app, signal, this, &DiskExplorerHost::scanStateChanged);
    }
    connect(&m_app, &AppModel::undoOfferChanged, this, &DiskExplorerHost::undoOfferChanged);
    AppSettings& settings = m_app.settings();
    for (auto signal : {&AppSettings::useAllocatedSizeChanged, &AppSettings::chartPaletteChanged,
                        &AppSettings::analyzerChartChanged}) {
        connect(&settings, signal, this, &DiskExplorerHost::settingsChanged);
    }
}

// The shared pointer keeps the caller's tree alive even after AppModel has moved on to a newer
// one.
std::shared_ptr<const kestrune::ScanTree> AppDiskExplorerHost::tree() const { return m_app.tree(); }
bool AppDiskExplorerHost::useAllocatedSize() const { return m_app.settings().useAllocatedSize(); }

DiskExplorerHost::ScanPhase AppDiskExplorerHost::scanPhase() const {
    switch (m_app.scanState().kind) {
    case ScanState::Kind::scanning: return ScanPhase::scanning;
    case ScanState::Kind::failed: return ScanPhase::failed;
    // Idle leaves the switch and shares the return below, so the function also returns for a value
    // outside the enum. Without a default label, the compiler can warn when a new kind is not
    // handled.
    case ScanState::Kind::idle: break;
    }
    return ScanPhase::idle;
}

std::string AppDiskExplorerHost::scanRoot() const { return m_app.scanState().root; }
QString AppDiskExplorerHost::scanFailure() const { return m_app.scanState().message; }
bool AppDiskExplorerHost::isLiveScan() const { return m_app.isLiveScan(); }
bool AppDiskExplorerHost::rootUnavailable() const { return m_app.rootUnavailable(); }
bool AppDiskExplorerHost::isRestoringScan() const { return m_app.isRestoringScan(); }
bool AppDiskExplorerHost::showsUndoOffer() const { return m_app.undoOffer().has_value(); }
void AppDiskExplorerHost::startScan(const std::string& root) { m_app.startScan(root); }
void AppDiskExplorerHost::chooseFolderAndScan() { m_app.chooseFolderAndScan(); }
void AppDiskExplorerHost::cancelScan() { m_app.cancelScan(); }
void AppDiskExplorerHost::applyPendingChanges() { m_app.applyPendingChanges(); }

void AppDiskExplorerHost::moveToTrash(const std::vector<std::string>& paths,
                                      const std::map<std::string, kestrune::ExpectedItemState>& expected) {
    // The paths travel as one batch, with the expected item states handed over beside it, rather
    // than as one operation per path.
    std::vector<kestrune::FileOperationRequest> requests;
    requests.reserve(paths.size());
    for (const std::string& path : paths) requests.push_back({kestrune::FileOperationRequest::Trash{path}});
    m_app.performBatch(std::move(requests), expected, false);
}

std::vector<std::string> AppDiskExplorerHost::cloudProviderNames(const std::vector<std::string>& paths) const {
    std::vector<std::string> names;
    for (const auto& [provider, count] : m_app.fileOperations().cloudProviders(paths)) {
        // A provider is named once however many paths it counts: a count of 3 adds one name, a
        // count of 0 adds none.
        if (count > 0) names.push_back(provider.displayName());
    }
    return names;
}

void AppDiskExplorerHost::rename(const std::string& path, const std::string& newName, PathDone done) {
    m_app.performBatch({{kestrune::FileOperationRequest::Rename{path, newName}}}, {}, false,
                       [this, done = std::move(done)](const kestrune::BatchOperationResult& result) {
                           std::optional<std::string> renamed;
                           // The new path is read from the first succeeded outcome's record. A
                           // failed rename, or a success without a record, leaves renamed empty
                           // and reports nullopt.
                           const auto succeeded = result.succeededOutcomes();
                           if (!succeeded.empty() && succeeded.front().record) {
                               renamed = succeeded.front().record->destinationPath;
                           }
                           if (!renamed) {
                               // An empty done is allowed, so it is tested before the call;
                               // calling an empty std::function would throw.
                               if (done) done(std::nullopt);
                               return;
                           }
                           // The batch marked the folder changed; wait for the refreshed tree.
                           m_app.markChanged({*renamed}, [done, renamed] {
                               if (done) done(renamed);
                           });
                       });
}

void AppDiskExplorerHost::createFolder(const std::string& parent, PathDone done) {
    // Access is asked for before the worker starts. A refusal reports nullopt at once and nothing
    // is created.
    if (!m_app.requestFolderAccess(parent)) {
        if (done) done(std::nullopt);
        return;
    }
    // Made off the GUI thread: it touches the disk and the journal.
    m_worker = std::jthread([this, parent, done = std::move(done)](std::stop_token) {
        // lstat looks at a link itself and not at its target, so a dangling symbolic link also
        // counts as a taken name.
        const std::string name = kestrune::PathUtilities::uniqueNameAvoiding(
            "untitled folder", parent, [](const std::string& candidate) { return kestrune::FileStat::lstat(candidate).has_value(); });
        auto created = m_app.fileOperations().createFolder(name, parent);
        // Queued with the host as context, so the alert, markChanged and done run on the host's
        // thread instead of the worker. Qt drops the call if the host is destroyed first.
        QMetaObject::invokeMethod(this, [this, created = std::move(created), done]() {
            if (!created) {
                AppAlert alert;
                alert.title = tr("Couldn’t Create Folder");
                alert.message = QString::fromStdString(created.error().errorDescription());
                m_app.setAlert(std::move(alert));
                if (done) done(std::nullopt);
                return;
            }
            // For a created folder the record's sourcePath is the new item; rename reads
            // destinationPath instead.
            const std::string path = created->sourcePath;
            // As in rename, done is held back until markChanged calls back, so the caller can look
            // for the new folder in the refreshed tree.
            m_app.markChanged({path}, [done, path] {
                if (done) done(path);
            });
        }, Qt::QueuedConnection);
    });
}

void AppDiskExplorerHost::moveOrCopy(const std::vector<std::string>& sources, const std::string& destination,
                                     bool copy) {
    // The namespace is needed: unqualified, the name would find this member function and hide the
    // free one.
    stellwick::moveOrCopy(m_app, sources, destination, copy);
}

void AppDiskExplorerHost::moveOrCopyToChosenFolder(const std::vector<std::string>& sources, bool copy) {
    stellwick::moveOrCopyToChosenFolder(m_app, sources, copy);
}

QString AppDiskExplorerHost::protectionReason(const std::string& path) const {
    const auto reason = m_app.fileOperations().policy().reasonForResolvedPath(path);
    // An empty text tells the caller that the policy gave no reason against the path;
    // cloudProvider uses the same convention for a path without a provider.
    return reason ? QString::fromStdString(kestrune::description(*reason)) : QString();
}

std::string AppDiskExplorerHost::homeTrash() const { return m_app.trashFolder(); }

QString AppDiskExplorerHost::cloudProvider(const std::string& path) const {
    const auto provider = m_app.cloud().provider(path);
    return provider ? QString::fromStdString(provider->displayName()) : QString();
}

void AppDiskExplorerHost::revealInFileManager(const std::vector<std::string>& paths) {
    m_app.revealInFileManager(paths);
}

void AppDiskExplorerHost::findDuplicates(const std::string& folder) {
    // Does nothing when the app has no duplicate search to offer.
    if (DuplicateSearch* search = duplicateSearch(m_app)) search->findDuplicates(folder);
}

void AppDiskExplorerHost::showInfo(const std::vector<std::string>& paths) { stellwick::showInfo(m_app, paths); }

void AppDiskExplorerHost::cutToClipboard(const std::vector<std::string>& paths) { m_app.clipboard().cut(paths); }

void AppDiskExplorerHost::copyToClipboard(const std::vector<std::string>& paths) { m_app.clipboard().copy(paths); }

bool AppDiskExplorerHost::clipboardHasItems() const { return !m_app.clipboard().readPaths().empty(); }

bool AppDiskExplorerHost::clipboardHoldsCut() const { return m_app.clipboard().hasCurrentCut(); }

bool AppDiskExplorerHost::isCut(const std::string& path) const { return m_app.clipboard().isCut(path); }

void AppDiskExplorerHost::pasteInto(const std::string& folder) { pasteFromClipboard(m_app, folder, false); }

bool AppDiskExplorerHost::showsSunburst() const {
    return m_app.settings().analyzerChart() == AnalyzerChartStyle::sunburst;
}

void AppDiskExplorerHost::setShowsSunburst(bool sunburst) {
    m_app.settings().setAnalyzerChart(sunburst ? AnalyzerChartStyle::sunburst : AnalyzerChartStyle::treemap);
}

void AppDiskExplorerHost::setUseAllocatedSize(bool allocated) { m_app.settings().setUseAllocatedSize(allocated); }

ChartColors AppDiskExplorerHost::chartColors() const {
    // The palette is captured by value, so the returned functions keep the colors of this moment.
    // After settingsChanged a caller has to fetch chartColors again to see a new palette.
    const ChartPalette palette = m_app.settings().chartPalette();
    return {[palette](kestrune::FileCategory category) { return categoryColor(palette, category); },
            [palette](std::string_view name, int depth) { return nameColor(name, depth, palette); }};
}

QString AppDiskExplorerHost::paletteName() const { return rawValue(m_app.settings().chartPalette()); }

double AppDiskExplorerHost::storedNumber(const QString& key) const {
    return m_app.preferences().doubleValue(key.toStdString());
}

void AppDiskExplorerHost::storeNumber(const QString& key, double value) {
    m_app.preferences().set(key.toStdString(), value);
}

// MARK: section model

AnalyzerSectionModel::AnalyzerSectionModel(AppModel& app)
    : SectionModel(app, SectionModelKind::analyzer),
      m_host(std::make_unique<AppDiskExplorerHost>(app)),
      m_analyzer(std::make_unique<AnalyzerModel>(*m_host)),
      m_shownTree(app.tree()),
      m_shownLive(app.isLiveScan()) {
    // Queued: AppModel resets or carries this model over right after it set the
    // tree, so the screen hears of the tree once the indices fit it.
    connect(&app, &AppModel::treeChanged, this, &AnalyzerSectionModel::treeReplaced, Qt::QueuedConnection);
    connect(m_analyzer.get(), &AnalyzerModel::focusChanged, this, &SectionModel::statusLineChanged);
}

AnalyzerSectionModel::~AnalyzerSectionModel() = default;

void AnalyzerSectionModel::reset() { m_analyzer->reset(); }

void AnalyzerSectionModel::carryOver(const TreePtr& from, const TreePtr& to) {
    // With either tree missing there is nothing to map between, and the model is left as it is.
    if (from && to) m_analyzer->carryOver(*from, *to);
}

void AnalyzerSectionModel::navigateToEntry(std::int32_t folder, std::int32_t selected) {
    m_analyzer->navigate(folder, selected, true);
}

std::optional<std::int32_t> AnalyzerSectionModel::focusIndex() const { return m_analyzer->focusIndex(); }

std::vector<std::int32_t> AnalyzerSectionModel::selectedEntries() const {
    // Despite its name, selectedPaths yields entry indices, which are valid only for the current
    // tree.
    return m_analyzer->selectedPaths(m_analyzer->selection());
}

void AnalyzerSectionModel::highlightCategory(std::optional<kestrune::FileCategory> category) {
    m_analyzer->setHighlightCategory(category);
}

void AnalyzerSectionModel::treeReplaced() {
    const TreePtr current = app().tree();
    // Queued signals can pile up. If two trees arrive before this runs, the first call already
    // takes the newest one, and the second finds it shown and stops.
    if (current == m_shownTree) return;
    // When AppModel holds this very model it has already adjusted the indices, and doing so again
    // would map them twice. hasSectionModel is tested first, so analyzer() is called only when a
    // section model exists.
    if (!app().hasSectionModel(SectionModelKind::analyzer) || &app().analyzer() != this) {
        // Nobody else tells this model about the tree.
        const bool live = app().isLiveScan();
        if (live && m_shownLive) {
            // A newer snapshot of the same scan only appends entries: indices stay valid.
        } else if (m_shownTree && current && m_shownTree->rootPath() == current->rootPath() && !live && !m_shownLive) {
            // Two finished scans of the same root are separate trees whose indices may differ, so
            // the model's state is mapped from the old one to the new one.
            m_analyzer->carryOver(*m_shownTree, *current);
        } else {
            // Unless both trees are live, a missing tree, another root or a step between live and
            // finished ends here. For example, the finished tree that follows a live snapshot of
            // the same folder resets the model.
            m_analyzer->reset();
        }
    }
    // Tree and live flag are recorded together, as the next replacement is judged against this
    // pair. The signal comes last, so its listeners find the model already settled.
    m_shownTree = current;
    m_shownLive = app().isLiveScan();
    emit m_host->treeChanged();
}

// MARK: screen

namespace {

// Holds a section model made for one screen when AppModel's factory makes none.
class OwnedSectionScreen final : public QWidget {
public:
    explicit OwnedSectionScreen(AppModel& app) : m_section(std::make_unique<AnalyzerSectionModel>(app)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; adding it to the layout makes this screen its parent. Left to
        // QWidget's own cleanup, the view would be deleted only after the members, and so after
        // m_section, which is why the destructor deletes it by hand.
        m_view = new DiskAnalyzerView(m_section->host(), m_section->analyzer());
        layout->addWidget(m_view);
    }
    // The view goes first: it borrows the section model.
    ~OwnedSectionScreen() override { delete m_view; }

private:
    std::unique_ptr<AnalyzerSectionModel> m_section;
    DiskAnalyzerView* m_view = nullptr;
};

}  // namespace

QWidget* makeDiskExplorerScreen(AppModel& app) {
    // In this case the analyzer's state lives in the app's section model and outlasts the screen;
    // in the fallback below it goes away with the screen. Either widget is returned without a
    // parent, so the caller has to adopt or delete it.
    if (auto* section = dynamic_cast<AnalyzerSectionModel*>(&app.analyzer())) {
        return new DiskAnalyzerView(section->host(), section->analyzer());
    }
    return new OwnedSectionScreen(app);
}

}  // namespace stellwick
