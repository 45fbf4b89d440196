/*
 * Builds the application's central model and holds the state that the screens observe. An
 * environment value supplies the paths, search folders and desktop actions, and the constructor
 * turns it into services in a fixed order, because later services use the preferences and the
 * database opened before them. Slow work goes to the background worker as a pair of functions, one
 * that does the work with plain service pointers and one that takes the result and passes it to
 * the setters. The setters store a value and then signal, and skip the signal when nothing
 * changed. After construction the last scan is restored from the cache, compared with the disk and
 * put under watch, unless a newer scan has taken its place.
 */
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/foundation/AppIdentity.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"
#include "Kestrune/foundation/StandardFolders.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"
#include "Kestrune/scanning/FSEventsHistory.hpp"
#include "Kestrune/scanning/FSEventsStream.hpp"
#include "Kestrune/scanning/ScanCache.hpp"
#include "Kestrune/scanning/ScanControl.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Kestrune/uninstaller/PropertyList.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"
#include "Stellwick/app/FileClipboard.hpp"
#include "Stellwick/app/PreferencesStore.hpp"

namespace stellwick {
namespace {

constexpr std::string_view logCategory = "app";
// Shared by the startup restore and the later reloads, so both show a list of the same greatest
// length.
constexpr std::int64_t recentOperationLimit = 200;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. Any failure
// counts as absent, including a parent folder that may not be searched.
bool itemExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Opens the folder for real instead of reading its mode bits, since a system rule beyond those
// bits can refuse the listing too.
bool canListFolder(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return false;
    ::closedir(folder);
    return true;
}

// The absolute folders of a colon-separated XDG search list, or of its
// default when it is unset or empty.
std::vector<std::string> searchFolders(const char* variable, std::string_view fallback) {
    std::string_view list = fallback;
    // A variable set to the empty text counts as unset, so both cases keep the default list.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') list = value;
    std::vector<std::string> folders;
    // Each round cuts one folder off the front. "/a::b:/c" gives "/a" and "/c": the empty part and
    // the relative "b" are dropped. Without a further colon the rest becomes empty, which ends the
    // loop.
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    }
    return folders;
}

// Frees a tree on a thread of its own when the last holder lets go, whoever
// that is: the screens keep the trees they show, so the last reference to a
// replaced tree often goes on the GUI thread, and freeing a million entries
// takes tens of milliseconds there, more while a scan is mapping memory.
struct FreedOffThread {
    // The original reference, kept alive inside the deleter of the wrapping pointer. The raw
    // pointer passed to the call operator is ignored, because this reference is what really owns
    // the tree.
    std::shared_ptr<const kestrune::ScanTree> tree;
    void operator()(const kestrune::ScanTree*) {
        if (tree.use_count() > 1) return;  // someone else frees it later
        // The last reference moves into the thread, so the tree is destroyed there and not by the
        // caller. The thread is detached because nobody needs to wait for it.
        std::thread([tree = std::move(tree)]() mutable { tree.reset(); }).detach();
    }
};

// Wraps a tree in a second shared pointer to the same address whose deleter holds the first one. A
// null tree is returned as it is, and so is one already wrapped, since a second layer would only
// start a thread to drop the first.
TreePtr freedOffThread(TreePtr tree) {
    if (!tree || std::get_deleter<FreedOffThread>(tree) != nullptr) return tree;
    // Taken before the move below, which leaves the tree pointer empty.
    const kestrune::ScanTree* raw = tree.get();
    return {raw, FreedOffThread{std::move(tree)}};
}

// The places of an environment that named none: the home's own defaults
// below it, never the process's variables.
kestrune::UserLibrary placesOf(const AppEnvironment& environment) {
    // A library set by the environment wins. The fallback is derived from the home alone, so an
    // environment with a home of its own does not pick up the folders of the user running the
    // process.
    if (environment.library) return *environment.library;
    const std::string home = kestrune::PathUtilities::standardize(environment.home);
    return kestrune::UserLibrary(home, kestrune::StandardFolders::defaultBaseFolders(home));
}

}  // namespace

AppEnvironment AppEnvironment::standard() { return standard(kestrune::SandboxEnvironment::realHomeDirectory()); }

// Fills in the environment for a real run. The home is resolved first, the base folders are
// derived from it and resolved in turn, and only then are the other paths built from them.
AppEnvironment AppEnvironment::standard(const std::string& home) {
    AppEnvironment environment;
    // Resolved once, here: a scan's paths are where links lead, so the home,
    // the XDG folders and every place derived from them take that form too.
    environment.home = kestrune::ProtectedPathPolicy::canonicalFolderPath(home);
    kestrune::StandardFolders::BaseFolders base = kestrune::StandardFolders::baseFolders(environment.home);
    // Rewrites the four folders in place through pointers, so everything read from the base
    // folders below is already in resolved form.
    for (std::string* folder : {&base.dataHome, &base.configHome, &base.cacheHome, &base.stateHome}) {
        *folder = kestrune::ProtectedPathPolicy::canonicalFolderPath(*folder);
    }
    const std::string& configHome = base.configHome;
    environment.preferencesPath =
        QString::fromStdString(configHome + "/" + std::string(kestrune::bundleIdentifier) + "/preferences.json");
    environment.autostartEntry =
        QString::fromStdString(configHome + "/autostart/" + std::string(kestrune::bundleIdentifier) + ".desktop");
    environment.appStoreContainer =
        environment.home + "/Library/Containers/" + std::string(kestrune::bundleIdentifier) + "/Data/Library";
    environment.databaseFolder = base.dataHome + "/" + std::string(kestrune::bundleIdentifier);
    environment.cachesBase = base.cacheHome;
    // The one value every section judges places with; the Trash the service
    // moves items to is the same data home's.
    environment.library = kestrune::UserLibrary(environment.home, base).resolved();
    environment.trashLocations.dataHome = base.dataHome;
    // The user's own folder comes first and the system's follow in their listed order, which is
    // the order of precedence in the XDG convention.
    environment.desktopConfigFolders = {base.configHome};
    for (std::string& folder : searchFolders("XDG_CONFIG_DIRS", "/etc/xdg")) {
        environment.desktopConfigFolders.push_back(std::move(folder));
    }
    environment.desktopDataFolders = {base.dataHome};
    for (std::string& folder : searchFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        environment.desktopDataFolders.push_back(std::move(folder));
    }
    environment.sandboxed = kestrune::SandboxEnvironment::isSandboxed();
    environment.chooseFolder = [](const QString& prompt, const QString& message,
                                  const std::optional<std::string>& startFolder) -> std::optional<std::string> {
        // The active window becomes the parent, so the dialog stays in front of the window that
        // asked for it.
        QFileDialog dialog(QApplication::activeWindow(), message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        // Without a remembered folder the choice starts at home, not wherever the program was started.
        dialog.setDirectory(startFolder ? QFile::decodeName(startFolder->c_str()) : QDir::homePath());
        // Cancelling and accepting without a selection both come back as no folder.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        // The name's bytes on disk, so a folder whose name is not UTF-8 is found again.
        return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
    };
    environment.revealInFileManager = [](const std::vector<std::string>& paths) {
        QStringList uris;
        // The encoded form of a URL is plain ASCII, so the Latin-1 conversion loses nothing, even
        // for names with other characters.
        for (const auto& path : paths) uris << QString::fromLatin1(localFileUrl(path).toEncoded());
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << QString();
        // Blocks the caller for at most 2000 milliseconds. A missing file manager service or a
        // timeout arrives as an error message, not as a reply, and so gives false.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage;
    };
    // xdg-open's exit status says whether a program took the item ("no method
    // available" is a failure); QDesktopServices reports success once it started.
    environment.openWithDesktop = [](const std::string& path, std::function<void(bool opened)> done) {
        // Owned by the application object, so a process object still waiting at exit is deleted
        // with it. Otherwise it deletes itself after answering.
        auto* opener = new QProcess(QCoreApplication::instance());
        opener->setProgram(QStringLiteral("xdg-open"));
        opener->setArguments({QString::fromLatin1(localFileUrl(path).toEncoded())});
        opener->setStandardInputFile(QProcess::nullDevice());
        // Its complaint goes to the log's stream; what a program it starts prints is not ours to keep.
        opener->setStandardOutputFile(QProcess::nullDevice());
        opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Answers the caller once, whichever signal comes first. The property is set before the
        // callback runs, so a second signal arriving during the callback finds it set. The object
        // is deleted later, not at once, because this runs inside one of its own signals.
        auto finish = [opener, done = std::move(done)](bool opened) {
            if (opener->property("answered").toBool()) return;
            opener->setProperty("answered", true);
            done(opened);
            opener->deleteLater();
        };
        QObject::connect(opener, &QProcess::finished, opener, [finish](int code, QProcess::ExitStatus status) {
            finish(status == QProcess::NormalExit && code == 0);
        });
        // A program that can't be started never emits finished, so that case has to be answered
        // here. A crash also reports an error, but finished follows it with a crash status and
        // gives the answer there.
        QObject::connect(opener, &QProcess::errorOccurred, opener, [finish](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) finish(false);
        });
        opener->start();
    };
    // Shows the message and ends the process, so this handler does not return to openDatabase.
    environment.fatal = [](const QString& message) {
        kestrune::Log::write(kestrune::Log::Level::fault, logCategory, "no database could be opened");
        QMessageBox::critical(nullptr, appDisplayName(), message);
        std::exit(EXIT_FAILURE);
    };
    return environment;
}

// Starts the services one after another and names each stage through step before entering it. The
// order matters: preferences come before the import that writes to them, the import before the
// settings and the database, and the database before the services that are given the store.
AppModel::AppModel(AppEnvironment environment, QObject* parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_background(std::make_unique<BackgroundWork>(this)),
      m_volumeService(m_environment.volumeSources ? kestrune::VolumeService(*m_environment.volumeSources)
                                                  : kestrune::VolumeService()),
      m_cloud(kestrune::PathUtilities::standardize(m_environment.home)),
      m_library(placesOf(m_environment)) {
    step("cloud");
    step("home");
    m_home = m_environment.home;
    step("state");
    step("backgroundLaunch");
    m_backgroundLaunch = std::make_unique<BackgroundLaunch>(
        m_environment.autostartEntry, QCoreApplication::applicationFilePath(),
        m_environment.sandboxed || m_environment.autostartEntry.isEmpty());
    step("clipboard");
    m_clipboard = std::make_unique<FileClipboard>(*QGuiApplication::clipboard());
    step("caches");
    // An unset and an empty caches folder are treated alike: the scan cache then goes below the
    // temporary directory.
    std::string cachesBase = m_environment.cachesBase.value_or(std::string());
    if (cachesBase.empty()) cachesBase = kestrune::SystemLocations::temporaryDirectory();
    step("preferences");
    m_preferences = std::make_unique<PreferencesStore>(m_environment.preferencesPath);
    step("import");
    // Must run before the database is opened. Opening creates the file, and the import copies an
    // old database only where none exists yet. Running before the settings lets them be built over
    // the imported preferences.
    importAppStoreContainer();
    step("settings");
    m_settings = std::make_unique<AppSettings>(*m_preferences);
    step("database");
    openDatabase();
    step("fileOperations");
    kestrune::SystemTrash::Configuration trashConfiguration;
    trashConfiguration.locations = m_environment.trashLocations;
    trashConfiguration.homeDirectory = m_environment.home;
    // The service gets the store as a plain pointer, so the model must keep the store alive for as
    // long as the service may use it.
    m_fileOperations = std::make_unique<kestrune::FileOperationService>(
        kestrune::ProtectedPathPolicy(m_library, m_settings->protectedFolders()),
        std::make_shared<kestrune::SystemTrash>(std::move(trashConfiguration)), m_store.get(),
        kestrune::CloudLocationDetector(kestrune::PathUtilities::standardize(m_environment.home)));
    // The policy above was built from the protected folders as they were at startup. Later edits
    // in the settings reach the service only through this connection.
    connect(m_settings.get(), &AppSettings::protectedFoldersChanged, this,
            [this] { m_fileOperations->setUserProtectedFolders(m_settings->protectedFolders()); });
    step("scanCache");
    m_cache = std::make_unique<kestrune::ScanCache>(
        kestrune::PathUtilities::joined(kestrune::PathUtilities::joined(cachesBase, kestrune::bundleIdentifier),
                                        "Scans"));
    // Needs the cache and the final database path, so it runs after both are set up.
    noteOwnFolders();
    step("authorization");
    m_authorization = std::make_unique<kestrune::FolderAuthorizationManager>(*m_store, m_environment.sandboxed);
    step("volumes");
    // A private bus gets a connection name with a fresh UUID. Qt keeps connections by name and
    // hands back the existing one for a name already in use, so a fixed name would tie several
    // models to the first bus.
    m_notifications = std::make_unique<DesktopNotifications>(
        m_environment.notificationBusAddress.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection::connectToBus(m_environment.notificationBusAddress,
                                            QStringLiteral("stellwick-notifications-") +
                                                QUuid::createUuid().toString(QUuid::Id128)));
    connect(this, &AppModel::scanStateChanged, this, &AppModel::noteScanRootDevice);
    // The low space check waits for the refreshed volumes, since it has nothing current to judge
    // before then.
    refreshVolumes([this] { evaluateLowSpace(); });
    observeMounts();
    step("volumeMonitor");
    startVolumeMonitor();
    step("fullDiskAccess");
    checkFullDiskAccess();
    step("reconciliation");
    startReconciliation();
    step("activation");
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The user can change the access rights in another program, so they are probed again
        // whenever the application becomes active.
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) checkFullDiskAccess();
        });
    }
    step("watchers");
    uninstaller().start();
    startTrashWatcher();
    step("restore");
    s_running = this;
    loadInitialState();
    // Told last, when the model is complete. The application goes on working, but what it writes
    // to the database ends with the process.
    if (m_databaseInMemory) {
        kestrune::Log::error("storage", "database kept in memory for this run");
        setAlert(AppAlert{QUuid::createUuid(), tr("History Won’t Be Kept"),
                          tr("%1 couldn’t open its database, so the history of scans and file operations "
                             "and the ability to undo them last only until you quit.")
                              .arg(appDisplayName()),
                          {}});
    }
}

// Background work uses plain pointers to the store, the cache and the services, so it is shut down
// here, before the members are destroyed. A paused scan is resumed first, so its worker is not
// left waiting for a resume that would no longer come.
AppModel::~AppModel() {
    // Cleared only when it still points here, so destroying an older model does not unset a newer
    // one.
    if (s_running == this) s_running = nullptr;
    if (m_scanControl) m_scanControl->resume();
    m_background->shutdown();
    m_watcher.reset();
    // A negative value means that no descriptor was opened.
    if (m_mountTable >= 0) ::close(m_mountTable);
}

// Collects the folders and single files the application itself writes to. Whole folders are listed
// where they belong to the application alone, single files where the folder is shared with other
// programs.
void AppModel::noteOwnFolders() {
    // The scan cache's folder exists from the start, so its first save changes
    // nothing outside the application's own folders.
    std::error_code error;
    // The error is ignored on purpose: a folder that can't be created here does not keep the model
    // from starting.
    std::filesystem::create_directories(m_cache->directory(), error);
    std::vector<std::string> folders{std::filesystem::path(m_cache->directory()).parent_path().string()};
    // A database in memory has no folder, and the parent of ":memory:" would be an empty path.
    if (!m_databaseInMemory) folders.push_back(std::filesystem::path(m_databasePath).parent_path().string());
    const std::filesystem::path preferences = m_environment.preferencesPath.toStdString();
    // The folder counts as the application's own only when it carries the bundle identifier as its
    // name. Preferences kept anywhere else are noted as a single file further down.
    if (preferences.parent_path().filename() == kestrune::bundleIdentifier) {
        folders.push_back(preferences.parent_path().string());
    }
    for (const std::string& folder : folders) {
        const std::string standard = kestrune::PathUtilities::standardize(folder);
        // Never one that holds the home: that would hide the user's own changes.
        if (standard.empty() || kestrune::PathUtilities::isWithin(m_environment.home, standard, true)) continue;
        m_ownFolders.push_back(standard);
    }
    // Files the application has written for it in folders other programs
    // write to as well: Qt's settings (its file dialog's), and the
    // preferences when they are kept outside a folder of their own. Their
    // folders are resolved as a scan's paths are.
    std::vector<std::string> files{
        QFile::encodeName(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).toStdString()};
    if (preferences.parent_path().filename() != kestrune::bundleIdentifier) files.push_back(preferences.string());
    for (const std::string& file : files) {
        if (!file.empty()) m_ownFiles.push_back(kestrune::ProtectedPathPolicy::canonicalPath(file));
    }
}

// Reports a startup stage to the environment's hook, or does nothing when there is none.
void AppModel::step(const char* name) {
    if (m_environment.startupStep) m_environment.startupStep(name);
}

// Tries the environment's folder, or the default location when the environment names none, and
// falls back to memory. Afterwards the store is set, and the path and the in-memory flag describe
// the database that was really opened.
void AppModel::openDatabase() {
    std::string path = ":memory:";
    if (m_environment.databaseFolder) {
        std::error_code error;
        std::filesystem::create_directories(*m_environment.databaseFolder, error);
        // When the folder can't be created the path stays ":memory:", so no attempt is made to
        // open a file that has nowhere to go.
        if (!error) path = kestrune::PathUtilities::joined(*m_environment.databaseFolder, "Storage.sqlite");
    } else if (auto location = kestrune::StorageStore::defaultDatabaseURL(kestrune::bundleIdentifier)) {
        path = *location;
    }
    auto store = kestrune::StorageStore::open(path);
    // The second attempt is made only after a file failed. Repeating a failed in-memory open would
    // bring nothing new.
    if (!store && path != ":memory:") {
        path = ":memory:";
        store = kestrune::StorageStore::open(path);
    }
    if (!store) {
        m_environment.fatal(tr("%1 can’t start because it couldn’t open a database, not even in memory.")
                                .arg(appDisplayName()));
        // Reached when the environment's handler returns. The store is dereferenced below, so
        // going on without one is not possible.
        std::exit(EXIT_FAILURE);
    }
    m_store = std::move(*store);
    m_databasePath = path;
    m_databaseInMemory = path == ":memory:";
}

// Brings over the database and the preferences of the container edition. The two parts are
// independent: a missing or failed database copy does not stop the preferences from being
// imported.
void AppModel::importAppStoreContainer() {
    // Tried once per account: the marker is written before anything is read.
    constexpr std::string_view marker = "import.appStoreContainer.done";
    if (m_preferences->boolValue(marker)) return;
    m_preferences->set(marker, true);
    const std::string& library = m_environment.appStoreContainer;
    // An empty path switches the import off. The marker is set by then, so a container that
    // appears later is not imported either.
    if (library.empty() || !itemExists(library)) return;
    const std::string identifier(kestrune::bundleIdentifier);

    // The database, only when this edition has none; a failed copy skips that file alone.
    const std::optional<std::string> destinationFolder =
        m_environment.databaseFolder ? m_environment.databaseFolder : kestrune::StandardFolders::applicationSupportFolder();
    std::error_code error;
    if (destinationFolder) std::filesystem::create_directories(*destinationFolder, error);
    if (destinationFolder && !error) {
        const std::string destination = *destinationFolder + "/Storage.sqlite";
        const std::string source = library + "/Application Support/" + identifier + "/Storage.sqlite";
        // An existing database is left alone, whatever it contains, so the import can't overwrite
        // history already recorded here.
        if (!itemExists(destination) && itemExists(source)) {
            // In write-ahead mode SQLite keeps recent commits in the "-wal" file and its index in
            // "-shm". They must sit beside the main file under the same base name, or those
            // commits would be missing from the copy.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                if (itemExists(source + suffix)) std::filesystem::copy_file(source + suffix, destination + suffix, error);
            }
        }
    }

    // Every preference this edition has not set yet.
    const std::optional<kestrune::PropertyList> stored =
        kestrune::PropertyList::readDictionary(library + "/Preferences/" + identifier + ".plist");
    if (!stored) return;
    nlohmann::json values = stored->toJson();
    for (auto& [key, value] : values.items()) {
        // Keys starting with "NS" belong to the macOS frameworks and mean nothing here. The marker
        // keeps the value just written, and a preference already set in this edition wins over the
        // imported one.
        if (key.starts_with("NS") || key == marker || m_preferences->contains(key)) continue;
        m_preferences->set(key, std::move(value));
    }
}

// Closes operations that an earlier run left unfinished. The list is read again only when at least
// one was closed, since otherwise the records loaded at startup still hold.
void AppModel::startReconciliation() {
    m_background->run([service = m_fileOperations.get()](std::stop_token) {
        return service->reconcileInterruptedOperations();
    },
                      [this](int closed) {
                          if (closed > 0) reloadRecentOperations({});
                      });
}

void AppModel::reloadRecentOperations(std::function<void()> done) {
    // The worker captures the store and not the model, and only the second function touches the
    // model's state.
    m_background->run([store = m_store.get()](std::stop_token) { return store->recentOperations(recentOperationLimit); },
                      [this, done](kestrune::Expected<std::vector<kestrune::FileOperationRecord>, kestrune::SQLiteError>
                                       records) {
                          // A failed read shows an empty list instead of keeping the old one, and
                          // the callback below runs in both cases.
                          setRecentOperations(records ? std::move(*records)
                                                      : std::vector<kestrune::FileOperationRecord>());
                          if (done) done();
                      });
}

// --- Restoring the last scan ----------------------------------------------------

void AppModel::loadInitialState() {
    struct Restored {
        std::vector<kestrune::AuthorizedFolder> folders;
        std::vector<kestrune::FileOperationRecord> operations;
        std::optional<std::string> root;
    };
    // Reads everything the first screens need in one background task, so the results arrive
    // together and are applied in one go.
    m_background->run(
        [authorization = m_authorization.get(), store = m_store.get()](std::stop_token) {
            Restored restored;
            restored.folders = authorization->restore();
            if (auto operations = store->recentOperations(recentOperationLimit)) {
                restored.operations = std::move(*operations);
            }
            // Only the first root in the store's list is restored. With no root, or after a failed
            // read, startup goes on without a tree.
            if (auto roots = store->scannedRoots(); roots && !roots->empty()) restored.root = roots->front();
            return restored;
        },
        [this](Restored restored) {
            // The folders must be set before finishRestore runs, because it opens the first of
            // them in the explorer.
            setAuthorizedFolders(std::move(restored.folders));
            setRecentOperations(std::move(restored.operations));
            history().reload();
            organizer().start();
            if (restored.root) {
                restoreLastScan(*restored.root, [this] { finishRestore(); });
            } else {
                finishRestore();
            }
        });
}

// Loads the cached tree with its scan record, shows it, and then finds out what changed on disk
// since. Each way out calls done, including a missing cache and a vanished root, because the
// caller ends the restoring state there.
void AppModel::restoreLastScan(const std::string& root, std::function<void()> done) {
    struct Loaded {
        TreePtr tree;
        std::optional<kestrune::ScanRecord> record;
        bool rootExists = false;
        kestrune::ScanTree::Clock::time_point readSince;  // when the tree's items were read at the latest
    };
    m_background->run(
        [cache = m_cache.get(), store = m_store.get(), root](std::stop_token) {
            Loaded loaded;
            auto tree = cache->load(root);
            // Two checks, because loading can fail or can succeed without finding a cached tree.
            // Both return an empty result, which the second function takes as nothing to restore.
            if (!tree || !tree->has_value()) return loaded;
            if (auto records = store->scans(root, 1); records && !records->empty()) loaded.record = records->front();
            // The cache's date is its tree's last edit, which an edit moves
            // past changes still pending then; the record's is the scan's,
            // unless the cache is of an older scan. The earlier one holds.
            loaded.readSince = (**tree).scanDate();
            // The cache holds the tree as last edited; its date and duration
            // are those of the scan it comes from.
            if (loaded.record && loaded.record->rootPath == (**tree).rootPath()) {
                (**tree).setScanTiming(loaded.record->date, loaded.record->duration);
                // With a scan at 10:00 and a cache edited at 12:00 this gives 10:00, so changes
                // between the two are looked for again. With a record of 14:00 beside a cache of
                // 12:00 it stays at 12:00, the age of the tree really loaded.
                loaded.readSince = std::min(loaded.readSince, loaded.record->date);
            }
            loaded.tree = std::make_shared<const kestrune::ScanTree>(std::move(**tree));
            // Checked on the worker, since a lookup on a slow or sleeping drive can take a while.
            loaded.rootExists = itemExists(loaded.tree->rootPath());
            return loaded;
        },
        [this, done](Loaded loaded) {
            // A scan the user started meanwhile keeps its state and its tree.
            if (!loaded.tree || m_restoreReplacedByScan) {
                done();
                return;
            }
            setTree(loaded.tree);
            setTreeIsFromCache(true);
            setLastScan(loaded.record);
            setRootUnavailable(!loaded.rootExists);
            analyzer().reset();
            // The tree of a missing root, such as an unplugged drive, stays visible, but there is
            // nothing to watch or compare.
            if (m_rootUnavailable) {
                done();
                return;
            }
            // Watching starts before the tree is compared with the disk, so a
            // change is either seen by the comparison or reported by the stream.
            startWatching(loaded.tree->rootPath());
            // Without an event identifier there is no point to replay from, so the tree can't be
            // brought up to date step by step and is marked as needing a full scan.
            if (!loaded.tree->eventID()) {
                // Starts from a copy of the pending changes, so whatever the watcher has reported
                // already is kept beside the new flag.
                kestrune::FileSystemChangeSet changes = m_pendingChanges;
                changes.requiresFullRescan = true;
                setPendingChanges(std::move(changes));
                done();
                return;
            }
            // The comparison may take long on a large tree, so it gets a time limit, five seconds
            // unless the environment sets another, and the stop token to end it early.
            m_background->run(
                [tree = loaded.tree, readSince = loaded.readSince,
                 limit = m_environment.replayTimeLimit.value_or(std::chrono::seconds(5))](std::stop_token stop) {
                    return kestrune::FSEventsHistory::changes(*tree, readSince, limit, stop);
                },
                [this, done, tree = loaded.tree](kestrune::FileSystemChangeSet changes) {
                    // Dropped when a scan replaced the restored tree meanwhile.
                    if (!m_restoreReplacedByScan && m_tree && m_tree->rootPath() == tree->rootPath()) {
                        receiveChanges(changes);
                    }
                    done();
                });
        });
}

void AppModel::finishRestore() {
    // A folder opened while the restore was running is kept. Otherwise the first authorized folder
    // is shown, or the home when there is none.
    if (!explorer().currentPath()) {
        explorer().navigate(m_authorizedFolders.empty() ? m_home : m_authorizedFolders.front().path);
    }
    m_isRestoringScan = false;
    emit isRestoringScanChanged();
}

// --- Section models -------------------------------------------------------------------

SectionModel& AppModel::sectionModel(SectionModelKind kind) {
    // Models are made on first use and kept afterwards. The slot stays empty until
    // makeSectionModel returns, so a model must not ask for its own kind while it is being
    // constructed.
    auto& slot = m_sectionModels[kind];
    if (!slot) slot = makeSectionModel(kind, *this);
    return *slot;
}

// Asks without creating the model. The null check matters because sectionModel inserts the empty
// slot before it makes the model.
bool AppModel::hasSectionModel(SectionModelKind kind) const {
    const auto found = m_sectionModels.find(kind);
    return found != m_sectionModels.end() && found->second != nullptr;
}

void AppModel::showInAnalyzer(const std::string& path) {
    if (!m_tree) return;
    const auto index = m_tree->index(kestrune::PathUtilities::standardize(path));
    // The path may lie outside the scanned root or be newer than the tree, and then the screen
    // stays as it is.
    if (!index) return;
    const kestrune::ScanEntry& entry = m_tree->entry(*index);
    // A browsable folder is opened itself; anything else is shown inside its parent. A file at
    // index 12 with parent 7 opens folder 7 and passes 12 as the entry. A negative parent becomes
    // index 0.
    const std::int32_t folder = entry.isBrowsableFolder() ? *index : std::max<std::int32_t>(entry.parent, 0);
    analyzer().navigateToEntry(folder, *index);
    setSelection(SidebarSection::analyzer);
}

// --- Simple observed properties ---------------------------------------------------------

void AppModel::setSelection(std::optional<SidebarSection> section) {
    if (m_selection == section) return;
    m_selection = section;
    emit selectionChanged();
}

void AppModel::setUndoOffer(std::optional<UndoOffer> offer) {
    // Offers are compared by identifier, and two empty ones count as the same. A new offer with a
    // known identifier is still stored, but sends no signal, so an offer that should be noticed
    // needs a fresh identifier.
    const bool same = (!m_undoOffer && !offer) || (m_undoOffer && offer && m_undoOffer->id == offer->id);
    m_undoOffer = std::move(offer);
    if (!same) emit undoOfferChanged();
}

void AppModel::setAlert(std::optional<AppAlert> alert) {
    // Follows the rule of the undo offer: the identifier decides about the signal, which is why
    // each alert made here gets a new UUID.
    const bool same = (!m_alert && !alert) || (m_alert && alert && m_alert->id == alert->id);
    m_alert = std::move(alert);
    if (!same) emit alertChanged();
}

void AppModel::setShowWelcome(bool show) {
    if (m_showWelcome == show) return;
    m_showWelcome = show;
    emit showWelcomeChanged();
}

void AppModel::setShowSectionHelp(bool show) {
    if (m_showSectionHelp == show) return;
    m_showSectionHelp = show;
    emit showSectionHelpChanged();
}

void AppModel::setInfoRequest(std::optional<InfoRequest> request) {
    const bool same = (!m_infoRequest && !request) || (m_infoRequest && request && m_infoRequest->id == request->id);
    m_infoRequest = std::move(request);
    if (!same) emit infoRequestChanged();
}

void AppModel::setScanState(ScanState state) {
    // Compared by value before the move, so setting an equal state again does not wake the
    // connected slots.
    if (m_scanState == state) return;
    m_scanState = std::move(state);
    emit scanStateChanged();
}

void AppModel::setTree(TreePtr tree) {
    // Shared pointers compare by address, and the wrapped tree keeps the address of the original.
    // Passing the same tree again, wrapped or not, therefore changes nothing.
    if (m_tree == tree) return;
    // Wrapped before it is shared, so each holder that copies the pointer from here also lets go
    // of it without freeing the tree on its own thread.
    m_tree = freedOffThread(std::move(tree));
    emit treeChanged();
}

void AppModel::setIsLiveScan(bool live) {
    if (m_isLiveScan == live) return;
    m_isLiveScan = live;
    emit isLiveScanChanged();
}

void AppModel::setPendingChanges(kestrune::FileSystemChangeSet changes) {
    if (m_pendingChanges == changes) return;
    m_pendingChanges = std::move(changes);
    emit pendingChangesChanged();
}

void AppModel::setRecentOperations(std::vector<kestrune::FileOperationRecord> records) {
    if (m_recentOperations == records) return;
    m_recentOperations = std::move(records);
    emit recentOperationsChanged();
}

void AppModel::setTrashBytes(std::optional<std::int64_t> bytes) {
    if (m_trashBytes == bytes) return;
    m_trashBytes = bytes;
    emit trashBytesChanged();
}

void AppModel::setRootUnavailable(bool unavailable) {
    if (m_rootUnavailable == unavailable) return;
    m_rootUnavailable = unavailable;
    emit rootUnavailableChanged();
}

void AppModel::setTreeIsFromCache(bool fromCache) {
    if (m_treeIsFromCache == fromCache) return;
    m_treeIsFromCache = fromCache;
    emit treeIsFromCacheChanged();
}

void AppModel::setLastScan(std::optional<kestrune::ScanRecord> record) {
    if (m_lastScan == record) return;
    m_lastScan = std::move(record);
    emit lastScanChanged();
}

void AppModel::setAuthorizedFolders(std::vector<kestrune::AuthorizedFolder> folders) {
    if (m_authorizedFolders == folders) return;
    m_authorizedFolders = std::move(folders);
    emit authorizedFoldersChanged();
}

// --- Folder choice and access -------------------------------------------------------------

std::optional<std::string> AppModel::chooseFolder(const QString& prompt, const QString& message,
                                                  const std::optional<std::string>& startFolder) {
    if (!m_environment.chooseFolder) return std::nullopt;
    const auto chosen = m_environment.chooseFolder(prompt, message, startFolder);
    if (!chosen) return std::nullopt;
    // The result is the path the authorization returned, not the one from the dialog. A missing
    // chooser, a cancelled dialog and a failed authorization all give no value.
    return authorizeFolder(*chosen);
}

std::optional<std::string> AppModel::authorizeFolder(const std::string& folder) {
    // The bookmark is one small database write; it is made here so the
    // caller can go on with the folder at once.
    auto authorized = m_authorization->authorize(folder);
    if (!authorized) {
        // The error is one of several types, each with a message, so one generic function can read
        // the text from whichever it holds.
        const QString description = std::visit(
            [](const auto& error) { return QString::fromStdString(error.message); }, authorized.error());
        setAlert(AppAlert{QUuid::createUuid(), tr("Couldn’t Remember Folder"), description, {}});
        return std::nullopt;
    }
    // Taken over again from the manager as a whole, so the observed list can't drift from what the
    // manager holds.
    setAuthorizedFolders(m_authorization->authorizedFolders());
    return authorized->path;
}

bool AppModel::requestFolderAccess(const std::string& path) {
    // No dialog appears for a path that is already accessible. Otherwise the dialog starts at the
    // path itself, so the user can usually just confirm.
    if (m_authorization->canAccess(path)) return true;
    const QString name = QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path));
    return chooseFolder(tr("Allow Access"), tr("Grant access to “%1” to continue.").arg(name), path).has_value();
}

void AppModel::removeAuthorizedFolder(const std::string& path) {
    m_authorization->remove(path);
    setAuthorizedFolders(m_authorization->authorizedFolders());
}

// --- Full Disk Access ---------------------------------------------------------------------

void AppModel::checkFullDiskAccess() {
    // Without a probe list there is nothing to ask for, and access counts as granted. With a list,
    // one folder that can be opened is enough: the first refused and the second listed gives true.
    // An empty list gives false.
    bool granted = true;
    if (m_environment.fullDiskAccessProbes) {
        granted = false;
        for (const std::string& folder : *m_environment.fullDiskAccessProbes) {
            if (canListFolder(folder)) {
                granted = true;
                break;
            }
        }
    }
    if (m_fullDiskAccessGranted == granted) return;
    m_fullDiskAccessGranted = granted;
    emit fullDiskAccessGrantedChanged();
}

}  // namespace stellwick
