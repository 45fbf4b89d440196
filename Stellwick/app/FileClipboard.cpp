/*
 * Writes file paths to the clipboard as URLs, reads them back, and remembers which of them were
 * cut. The cut is held in three values that belong together: the standardized paths, the change
 * count and the address of the data written. A paste compares the last two with the clipboard's
 * present state to choose between moving and copying. After a move, finishCut() clears the
 * clipboard and all three values.
 */
#include "Stellwick/app/FileClipboard.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace stellwick {

FileClipboard::FileClipboard(QClipboard& clipboard, QObject* parent) : QObject(parent), m_clipboard(clipboard) {
    // Writes made by this object can raise the count too, which is why cut() records it after its
    // write.
    connect(&m_clipboard, &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

namespace {

// File managers of the desktop read this list (the action, then one URL a
// line) to tell a cut from a copy; the KDE one reads its own marker.
const QString copiedFilesType = QStringLiteral("x-special/gnome-copied-files");
const QString kdeCutType = QStringLiteral("application/x-kde-cutselection");

QMimeData* fileData(const std::vector<std::string>& paths, std::optional<bool> cut) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& path : paths) urls << localFileUrl(path);
    data->setUrls(urls);
    // Tests whether a value was given, not whether it is true: copy() passes false and still gets
    // both markers.
    if (cut) {
        QByteArray list = *cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
        for (const QUrl& url : urls) list += '\n' + url.toEncoded();
        data->setData(copiedFilesType, list);
        data->setData(kdeCutType, *cut ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
    }
    return data;
}

}  // namespace

// Does not reset an earlier cut; that cut stops being current because the clipboard now holds
// other data.
void FileClipboard::write(const std::vector<std::string>& paths) { m_clipboard.setMimeData(fileData(paths, {})); }

void FileClipboard::copy(const std::vector<std::string>& paths) {
    m_clipboard.setMimeData(fileData(paths, false));
    setCutPaths({});
    m_cutChangeCount.reset();
    m_cutData = nullptr;
}

void FileClipboard::cut(const std::vector<std::string>& paths) {
    m_clipboard.setMimeData(fileData(paths, true));
    std::set<std::string> standardized;
    for (const auto& path : paths) standardized.insert(kestrune::PathUtilities::standardize(path));
    setCutPaths(std::move(standardized));
    m_cutChangeCount = m_changeCount;
    // Kept only to compare addresses and never dereferenced, because the clipboard owns the data
    // and may delete it.
    m_cutData = m_clipboard.mimeData();
}

bool FileClipboard::cutIsCurrent() const {
    // The clipboard must still hold the very data the cut wrote, and report
    // no change since.
    return m_cutChangeCount && *m_cutChangeCount == m_changeCount && m_cutData != nullptr &&
           m_clipboard.mimeData() == m_cutData;
}

std::vector<std::string> FileClipboard::readPaths() const {
    std::vector<std::string> paths;
    const QMimeData* data = m_clipboard.mimeData();
    if (!data) return paths;
    QList<QUrl> urls = data->urls();
    if (urls.isEmpty() && data->hasFormat(copiedFilesType)) {
        // Some file managers put only their own list: its first line is the action.
        const QList<QByteArray> lines = data->data(copiedFilesType).split('\n');
        // Starts at 1 to pass over the action. A closing newline leaves an empty last line, which
        // is skipped.
        for (qsizetype line = 1; line < lines.size(); ++line) {
            if (!lines[line].trimmed().isEmpty()) urls << QUrl::fromEncoded(lines[line].trimmed());
        }
    }
    for (const std::string& path : localFilePaths(urls)) paths.push_back(kestrune::PathUtilities::standardize(path));
    return paths;
}

bool FileClipboard::isCut(const std::string& path) const {
    return cutIsCurrent() && !m_cutPaths.empty() && m_cutPaths.contains(path);
}

std::pair<std::vector<std::string>, bool> FileClipboard::pasteItems(const std::string& destination,
                                                                    bool moveHere) const {
    const std::string folder = kestrune::PathUtilities::standardize(destination);
    // A copy keeps items that already lie in the destination, so pasting beside the original makes
    // a second one.
    if (!moveHere && (!cutIsCurrent() || m_cutPaths.empty())) return {readPaths(), true};
    std::vector<std::string> paths;
    for (const auto& path : readPaths()) {
        // Moving /a/x into /a would only clash with itself, so it is left out, while /b/y stays in
        // the list.
        if (kestrune::PathUtilities::parentPath(path) != folder) paths.push_back(path);
    }
    return {paths, false};
}

void FileClipboard::finishCut(bool moved) {
    // If another program wrote to the clipboard while the batch ran, the cut is no longer current
    // and the new contents are kept.
    if (!moved || !cutIsCurrent() || m_cutPaths.empty()) return;
    m_clipboard.clear();
    setCutPaths({});
    m_cutChangeCount.reset();
    m_cutData = nullptr;
}

void FileClipboard::setCutPaths(std::set<std::string> paths) {
    // An unchanged set sends no signal, so a copy with no cut before it does not disturb
    // listeners.
    if (m_cutPaths == paths) return;
    m_cutPaths = std::move(paths);
    emit cutPathsChanged();
}

}  // namespace stellwick
