#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileItem.hpp"

namespace stellwick {

class ExplorerModel;

// The size a row of the file table shows: a plain file's own size by the
// setting; a folder's size from the last scan, "—" outside it; a package's
// scanned size, else its listed one.
[[nodiscard]] QString fileSizeText(const kestrune::FileItem& item, std::optional<std::int64_t> scannedSize,
                                   bool useAllocatedSize);

// "10 items", or "3 of 10 selected · 3 KB" (files' logical bytes only; no
// size part when they add up to nothing).
[[nodiscard]] QString fileStatusText(std::size_t visibleCount, const std::vector<kestrune::FileItem>& selected);

// The File Explorer's rows as a flat table over a snapshot of the model's
// visible rows, rebuilt (one reset) whenever the listing, search results,
// filter, sort order or size setting change. Texts are prepared when the
// snapshot is built, so data() never touches the disk. GUI thread only.
class FileTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, size, modified, kind, columnTotal };
    enum Role {
        pathRole = Qt::UserRole + 1,
        locationRole,  // search results: the folder relative to the open one
        marksRole,     // "cloud", "link" as a QStringList
    };

    // `model` outlives the table model.
    explicit FileTableModel(ExplorerModel& model, QObject* parent = nullptr);

    void rebuild();
    [[nodiscard]] const std::vector<kestrune::FileItem>& rows() const { return m_rows; }
    [[nodiscard]] std::optional<int> rowOf(const std::string& path) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    struct Texts {
        QString name;
        QString size;
        QString modified;
        QString kind;
        QString location;
    };

    ExplorerModel& m_model;  // borrowed; outlives the table model
    std::vector<kestrune::FileItem> m_rows;
    std::vector<Texts> m_texts;
    QHash<QByteArray, int> m_rowOfPath;  // by the path's bytes: two names may show alike
};

}  // namespace stellwick
