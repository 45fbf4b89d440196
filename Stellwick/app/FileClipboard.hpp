#pragma once

#include <QObject>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QClipboard;
class QMimeData;

namespace stellwick {

// Files on the desktop clipboard as file URLs, for cut, copy and paste with
// the file manager, and the memory of the current cut. A cut is current only
// while the clipboard still holds what the cut wrote: anything written since
// (another program, a text copy) voids it silently. GUI thread only.
class FileClipboard final : public QObject {
    Q_OBJECT
public:
    explicit FileClipboard(QClipboard& clipboard, QObject* parent = nullptr);

    [[nodiscard]] const std::set<std::string>& cutPaths() const { return m_cutPaths; }

    // Replaces the clipboard with one file URL per path, in order. Copy and
    // cut also say which they are, in the file managers' own form.
    void write(const std::vector<std::string>& paths);
    void copy(const std::vector<std::string>& paths);
    void cut(const std::vector<std::string>& paths);
    // The local file URLs on the clipboard as standardized paths, in order.
    [[nodiscard]] std::vector<std::string> readPaths() const;
    // A cut is current: the clipboard still holds what it wrote.
    [[nodiscard]] bool hasCurrentCut() const { return cutIsCurrent() && !m_cutPaths.empty(); }
    // The path (standardized) belongs to the current cut.
    [[nodiscard]] bool isCut(const std::string& path) const;
    // What a paste into `destination` takes and whether it copies (true) or
    // moves (false): a current cut or Move Item Here moves, leaving out items
    // already in the destination; otherwise everything is copied.
    [[nodiscard]] std::pair<std::vector<std::string>, bool> pasteItems(const std::string& destination,
                                                                       bool moveHere) const;
    // After a paste that moved items of a current cut: the cut is over.
    void finishCut(bool moved);

signals:
    void cutPathsChanged();

private:
    [[nodiscard]] bool cutIsCurrent() const;
    void setCutPaths(std::set<std::string> paths);

    QClipboard& m_clipboard;
    std::set<std::string> m_cutPaths;
    // The clipboard's change count: raised by every change it reports.
    quint64 m_changeCount = 0;
    std::optional<quint64> m_cutChangeCount;
    const QMimeData* m_cutData = nullptr;
};

}  // namespace stellwick
