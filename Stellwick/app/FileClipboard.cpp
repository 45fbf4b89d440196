#include "Stellwick/app/FileClipboard.hpp"

#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace stellwick {

FileClipboard::FileClipboard(QClipboard& clipboard, QObject* parent) : QObject(parent), m_clipboard(clipboard) {
    connect(&m_clipboard, &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

void FileClipboard::write(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data->setUrls(urls);
    m_clipboard.setMimeData(data);
}

void FileClipboard::copy(const std::vector<std::string>& paths) {
    write(paths);
    setCutPaths({});
    m_cutChangeCount.reset();
    m_cutData = nullptr;
}

void FileClipboard::cut(const std::vector<std::string>& paths) {
    write(paths);
    std::set<std::string> standardized;
    for (const auto& path : paths) standardized.insert(kestrune::PathUtilities::standardize(path));
    setCutPaths(std::move(standardized));
    m_cutChangeCount = m_changeCount;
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
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        paths.push_back(kestrune::PathUtilities::standardize(url.toLocalFile().toStdString()));
    }
    return paths;
}

bool FileClipboard::isCut(const std::string& path) const {
    return cutIsCurrent() && !m_cutPaths.empty() && m_cutPaths.contains(path);
}

std::pair<std::vector<std::string>, bool> FileClipboard::pasteItems(const std::string& destination,
                                                                    bool moveHere) const {
    const std::string folder = kestrune::PathUtilities::standardize(destination);
    if (!moveHere && (!cutIsCurrent() || m_cutPaths.empty())) return {readPaths(), true};
    std::vector<std::string> paths;
    for (const auto& path : readPaths()) {
        if (kestrune::PathUtilities::parentPath(path) != folder) paths.push_back(path);
    }
    return {paths, false};
}

void FileClipboard::finishCut(bool moved) {
    if (!moved || !cutIsCurrent() || m_cutPaths.empty()) return;
    m_clipboard.clear();
    setCutPaths({});
    m_cutChangeCount.reset();
    m_cutData = nullptr;
}

void FileClipboard::setCutPaths(std::set<std::string> paths) {
    if (m_cutPaths == paths) return;
    m_cutPaths = std::move(paths);
    emit cutPathsChanged();
}

}  // namespace stellwick
