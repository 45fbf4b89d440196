/*
 * Gathers the facts about one path for an information sheet and works out which desktop
 * applications open its media type. loadFileDetails combines a listed item, an lstat result,
 * account lookups, access checks and a MIME lookup; a source that fails leaves its own fields at
 * their fallbacks while the others still fill in. The application list comes from desktop-style
 * text files that are read again on each call, so no result is carried from one call to the next.
 * Folder order carries meaning: an entry in an earlier folder takes precedence over one in a later
 * folder.
 */
#include "Stellwick/fileexplorer/FileDetails.hpp"

#include <QFile>
#include <QMimeDatabase>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "Kestrune/foundation/DirectoryLister.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace stellwick {

namespace {

// The entries of one group of a desktop-style file, keys to raw values.
std::vector<std::pair<QString, QString>> groupEntries(const std::string& path, const QString& group) {
    std::vector<std::pair<QString, QString>> entries;
    QFile file(QString::fromStdString(path));
    // A missing or unreadable file gives no entries, so callers can probe folders without checking
    // first.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entries;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each header line sets the flag afresh, so a group that appears twice in a file
            // contributes the entries of both parts.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Drops lines without "=" and lines with an empty key. Only the first "=" splits, so
        // "Exec=view --mode=full" gives the key "Exec" and the value "view --mode=full".
        if (equals <= 0) continue;
        entries.emplace_back(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return entries;
}

// A list may end in a semicolon; skipping empty parts makes "a.desktop;b.desktop;" two IDs, not
// three.
QStringList listValue(const QString& value) { return value.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

std::optional<QString> accountName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // An unknown ID is reported as success with a null result, so both have to be checked. The
    // entry's strings live in buffer, so the name must be copied out before the function returns.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) return std::nullopt;
    return QString::fromLocal8Bit(entry.pw_name);
}

std::optional<QString> groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* result = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) return std::nullopt;
    return QString::fromLocal8Bit(entry.gr_name);
}

// The immutable attribute, read on a descriptor that never follows a link
// and never blocks; only regular files and folders are opened.
bool isImmutable(const std::string& path, mode_t type) {
    if (type != S_IFREG && type != S_IFDIR) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // A file system without these flags fails the call, which counts as not immutable. The answer
    // is kept in a variable so that the descriptor is closed on either outcome.
    const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
    ::close(fd);
    return immutable;
}

double seconds(const timespec& time) { return static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9; }

}  // namespace

// MARK: desktop applications

DesktopApplications::DesktopApplications(std::vector<std::string> configFolders, std::vector<std::string> dataFolders)
    : m_configFolders(std::move(configFolders)), m_dataFolders(std::move(dataFolders)) {}

std::optional<DesktopApplication> DesktopApplications::find(const std::string& desktopId) const {
    // A desktop file ID "vendor-app.desktop" may live in applications/vendor/app.desktop.
    std::vector<std::string> relatives{desktopId};
    std::string nested = desktopId;
    // Each candidate starts from the untouched ID and turns one dash into a slash: "a-b-c.desktop"
    // adds "a/b-c.desktop" and "a-b/c.desktop" after the plain spelling.
    for (std::size_t dash = nested.find('-'); dash != std::string::npos; dash = nested.find('-', dash + 1)) {
        std::string candidate = nested;
        candidate[dash] = '/';
        relatives.push_back(candidate);
    }
    // Folders form the outer loop, so any spelling found in an earlier folder wins over the plain
    // spelling in a later one.
    for (const std::string& folder : m_dataFolders) {
        for (const std::string& relative : relatives) {
            const std::string path = folder + "/applications/" + relative;
            if (::access(path.c_str(), R_OK) != 0) continue;
            DesktopApplication application;
            application.desktopFile = path;
            bool hidden = false;
            // Keys are compared whole, so a translated "Name[de]" does not replace Name.
            for (const auto& [key, value] : groupEntries(path, QStringLiteral("Desktop Entry"))) {
                if (key == QLatin1String("Name")) application.name = value;
                if (key == QLatin1String("Exec")) application.exec = value;
                if ((key == QLatin1String("Hidden")) && value == QLatin1String("true")) hidden = true;
            }
            // A hidden entry, or one without a command, ends the search instead of moving on, so
            // it masks entries of the same ID in later folders.
            if (hidden || application.exec.isEmpty()) return std::nullopt;
            if (application.name.isEmpty()) application.name = QString::fromStdString(desktopId);
            return application;
        }
    }
    return std::nullopt;
}

std::vector<DesktopApplication> DesktopApplications::applicationsFor(const std::string& mimeType) const {
    const QString type = QString::fromStdString(mimeType);
    std::vector<std::string> defaults;
    std::vector<std::string> ordered;
    std::set<std::string> removed;
    // mimeapps.list in each configuration folder, then in each data folder's applications/.
    std::vector<std::string> lists;
    for (const auto& folder : m_configFolders) lists.push_back(folder + "/mimeapps.list");
    for (const auto& folder : m_dataFolders) lists.push_back(folder + "/applications/mimeapps.list");
    // All lists are read before any application is looked up, because a removal found in the last
    // list also applies to IDs gathered from the first.
    for (const std::string& list : lists) {
        for (const auto& [key, value] : groupEntries(list, QStringLiteral("Default Applications"))) {
            if (key == type) for (const QString& id : listValue(value)) defaults.push_back(id.toStdString());
        }
        for (const auto& [key, value] : groupEntries(list, QStringLiteral("Added Associations"))) {
            if (key == type) for (const QString& id : listValue(value)) ordered.push_back(id.toStdString());
        }
        for (const auto& [key, value] : groupEntries(list, QStringLiteral("Removed Associations"))) {
            if (key == type) for (const QString& id : listValue(value)) removed.insert(id.toStdString());
        }
    }
    // Then every installed entry that declares the type (the cache lists them per folder).
    for (const auto& folder : m_dataFolders) {
        for (const auto& [key, value] : groupEntries(folder + "/applications/mimeinfo.cache", QStringLiteral("MIME Cache"))) {
            if (key == type) for (const QString& id : listValue(value)) ordered.push_back(id.toStdString());
        }
    }
    std::vector<DesktopApplication> applications;
    std::set<std::string> seen;
    auto add = [&](const std::string& id) {
        // An ID counts as seen even when find has no entry for it, which spares a second lookup of
        // the same ID.
        if (removed.count(id) || !seen.insert(id).second) return;
        if (auto application = find(id)) applications.push_back(std::move(*application));
    };
    // With defaults a and b, where a is not installed, and ordered IDs c and b, the result is b,
    // c: a yields nothing, b is added and ends this loop, then c follows and the second b is a
    // repeat.
    for (const auto& id : defaults) {
        add(id);
        if (!applications.empty()) break;  // the first default that is installed
    }
    for (const auto& id : ordered) add(id);
    return applications;
}

// MARK: details

QString permissionsText(std::uint16_t mode, bool isFolder) {
    static constexpr char letters[] = "rwxrwxrwx";
    QString text = isFolder ? QStringLiteral("d") : QStringLiteral("-");
    // Walks from bit 8 (owner read) down to bit 0 (others execute). Mode 0644 has bits 8, 7, 5 and
    // 2 set, which gives "rw-r--r--".
    for (int position = 0; position < 9; ++position) {
        text += (mode & (1u << (8 - position))) ? QLatin1Char(letters[position]) : QLatin1Char('-');
    }
    // The mask also removes the file type bits that st_mode carries. The number is not padded, so
    // mode 0044 reads "(44)".
    return text + QStringLiteral(" (") + QString::number(mode & 0777, 8) + QStringLiteral(")");
}

FileDetails loadFileDetails(const std::string& path, const std::string& home, const DesktopApplications& applications) {
    FileDetails details;
    const std::optional<kestrune::FileItem> item = kestrune::DirectoryLister::makeItem(path, home);
    struct stat status {};
    const bool hasStatus = ::lstat(path.c_str(), &status) == 0;
    // Without a status the type is 0, which matches no file type, so the link and folder tests
    // below all fail.
    const mode_t type = hasStatus ? (status.st_mode & S_IFMT) : 0;

    if (item) {
        details.kind = QString::fromStdString(item->typeDescription);
        details.isFolder = item->isDirectory;
        details.isPackage = item->isPackage;
        details.created = item->created;
        details.modified = item->modified;
        details.isHidden = item->isHidden;
    } else {
        details.isFolder = type == S_IFDIR;
    }
    if (details.kind.isEmpty()) details.kind = type == S_IFDIR ? QObject::tr("Folder") : QObject::tr("Document");
    const bool plainFolder = details.isFolder && !details.isPackage;
    if (hasStatus) {
        // A package is a folder on disk but is treated as a document here, so it gets a
        // last-opened time and, further down, applications.
        if (!plainFolder) details.lastOpened = seconds(status.st_atim);
        details.owner = accountName(status.st_uid);
        details.group = groupName(status.st_gid);
        details.permissions = permissionsText(static_cast<std::uint16_t>(status.st_mode), details.isFolder);
        details.isLocked = isImmutable(path, type);
    }
    // AT_EACCESS tests with the effective user and group, the ones that count when a file is
    // opened. A read-only file system fails the write test whatever the permission bits say.
    const bool readable = ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
    const bool writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    details.access = readable && writable ? QObject::tr("Read and write")
                     : readable           ? QObject::tr("Read only")
                     : writable           ? QObject::tr("Write only")
                                          : QObject::tr("No access");
    // Linux keeps no dataless placeholders: the content is always on the disk.
    details.isCloudOnly = false;
    if (type == S_IFLNK) {
        // readlink adds no terminating zero and returns the length, so the buffer is cut to it: a
        // link to "../data.txt" returns 11 and keeps 11 characters.
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length >= 0) details.linkTarget = QString::fromStdString(target.substr(0, static_cast<std::size_t>(length)));
    }
    if (!plainFolder) {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
        details.otherApps = applications.applicationsFor(mime.name().toStdString());
        // The first application serves as the default even if no list names one for this type.
        if (!details.otherApps.empty()) details.defaultApp = details.otherApps.front();
    }
    return details;
}

}  // namespace stellwick
