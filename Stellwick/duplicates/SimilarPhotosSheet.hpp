#pragma once

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QThreadPool>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Stellwick/duplicates/SimilarPhotosModel.hpp"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace stellwick {

class AppModel;

// Decodes photo thumbnails on a small pool of its own threads, never the
// GUI thread, and keeps them for the sheet's lifetime. A photo is decoded
// only when a tile showing it is painted. Closing waits for decodes in
// flight (bounded by the pool's size). GUI thread only.
class PhotoThumbnailLoader final : public QObject {
    Q_OBJECT
public:
    // Decodes at `decodeSize` and scales, still on the worker, to fit
    // `shownSize` (both in device pixels), so painting is a plain copy.
    PhotoThumbnailLoader(QSize decodeSize, QSize shownSize, QObject* parent = nullptr);
    ~PhotoThumbnailLoader() override;

    // The thumbnail once it is decoded; none before or when it cannot be.
    // The first call for a path starts its decode.
    [[nodiscard]] std::optional<QPixmap> thumbnail(const QString& path);
    [[nodiscard]] bool hasFailed(const QString& path) const { return m_failed.contains(path); }
    [[nodiscard]] int pending() const { return static_cast<int>(m_pending.size()); }

signals:
    void loaded(const QString& path);  // decoded or failed

private:
    QSize m_decodeSize;
    QSize m_shownSize;
    QHash<QString, QPixmap> m_done;
    QSet<QString> m_failed;
    QSet<QString> m_pending;
    QThreadPool m_pool;
    std::shared_ptr<bool> m_alive;  // read only on the GUI thread
};

class PhotoTile;

// The groups as rows of tiles, made only when they scroll into view: the
// canvas is as tall as every row together, and a row's tiles (and with them
// its thumbnails' decodes) are made the first time the row is in view.
class PhotoGroupsView final : public QScrollArea {
    Q_OBJECT
public:
    PhotoGroupsView(AppModel& app, SimilarPhotosModel& model, PhotoThumbnailLoader& loader, QWidget* parent = nullptr);

    // Rows made so far, in group order (nulls for rows not yet made).
    [[nodiscard]] int madeRowCount() const;
    [[nodiscard]] std::vector<PhotoTile*> tiles() const;
    // Rebuilds from the model's groups.
    void rebuild();

signals:
    void quickLookRequested(const std::string& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeVisibleRows();
    void refreshMarks();

    AppModel& m_app;
    SimilarPhotosModel& m_model;
    PhotoThumbnailLoader& m_loader;
    QWidget* m_canvas = nullptr;
    std::vector<QWidget*> m_rows;
    QHash<QString, PhotoTile*> m_tiles;  // the tiles made so far, by path
};

// One photo, painted as one widget so that a row of tiles is cheap to make:
// its thumbnail with a red outline when marked, name, folder, "Remove" or
// "Keep" with the size, and the Preview and reveal buttons. A click on
// the thumbnail toggles the mark; the context menu offers the same and
// keeping the photos of its folder.
class PhotoTile final : public QWidget {
    Q_OBJECT
public:
    PhotoTile(AppModel& app, SimilarPhotosModel& model, PhotoThumbnailLoader& loader, kestrune::SimilarPhoto photo,
              std::vector<kestrune::SimilarPhoto> group, QWidget* parent = nullptr);

    [[nodiscard]] const kestrune::SimilarPhoto& photo() const { return m_photo; }
    [[nodiscard]] bool isMarked() const;
    // "Remove" or "Keep".
    [[nodiscard]] QString statusText() const;
    // Where the thumbnail, the Preview and the reveal buttons lie.
    [[nodiscard]] QRect thumbnailRect() const;
    [[nodiscard]] QRect quickLookRect() const;
    [[nodiscard]] QRect revealRect() const;
    // The context menu's items, made afresh for the current mark.
    [[nodiscard]] QMenu* makeContextMenu();
    void refresh();
    [[nodiscard]] static int tileHeight(const QFont& font);
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void quickLookRequested(const std::string& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    [[nodiscard]] QRect folderRect() const;
    [[nodiscard]] int statusTop() const;

    AppModel& m_app;
    SimilarPhotosModel& m_model;
    PhotoThumbnailLoader& m_loader;
    kestrune::SimilarPhoto m_photo;
    std::vector<kestrune::SimilarPhoto> m_group;
    QString m_path;
    QString m_name;
    QString m_folder;       // the full parent path
    QString m_shownFolder;  // with the home written "~"
    QString m_size;
    QPixmap m_icon;  // the file's icon, shown until (or instead of) the thumbnail
    bool m_marked = false;
};

// The sheet in which the user reviews look-alike camera photos and moves
// the unwanted ones to the Trash. It reads everything from the application's
// one similar-photos model; showing it starts a search when the shown
// groups are not those of the current scan, Find Again starts one at any
// time, and Close stops a running one. GUI thread only.
class SimilarPhotosSheet final : public QDialog {
    Q_OBJECT
public:
    SimilarPhotosSheet(AppModel& app, SimilarPhotosModel& model, QWidget* parent = nullptr);
    ~SimilarPhotosSheet() override;

    [[nodiscard]] QStackedWidget* states() const { return m_states; }
    [[nodiscard]] QWidget* movedPage() const { return m_movedPage; }
    [[nodiscard]] QLabel* removalNote() const { return m_removalNote; }
    [[nodiscard]] PhotoGroupsView* groupsView() const { return m_groups; }
    [[nodiscard]] QLabel* footerText() const { return m_footer; }
    [[nodiscard]] QLabel* progressText() const { return m_progressText; }
    [[nodiscard]] QProgressBar* progressBar() const { return m_progressBar; }
    [[nodiscard]] QPushButton* trashButton() const { return m_trash; }
    [[nodiscard]] QPushButton* closeButton() const { return m_close; }
    [[nodiscard]] QPushButton* findAgainButton() const { return m_findAgain; }
    [[nodiscard]] QMessageBox* confirmation() const { return m_confirmation; }
    [[nodiscard]] PhotoThumbnailLoader& thumbnails() { return *m_loader; }

    // Closing in any way stops a running search first.
    void reject() override;
    // The confirmation's "Move to Trash".
    void confirmRemoval();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshState();
    void refreshProgress();
    void refreshFooter();
    void askToConfirm();
    void showQuickLook(const std::optional<std::string>& path);

    AppModel& m_app;               // borrowed; outlives the sheet
    SimilarPhotosModel& m_model;   // borrowed; outlives the sheet
    std::unique_ptr<PhotoThumbnailLoader> m_loader;
    QStackedWidget* m_states = nullptr;
    QWidget* m_progressPage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_movedPage = nullptr;  // the last photos were just moved to the Trash
    QLabel* m_removalNote = nullptr;
    PhotoGroupsView* m_groups = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_footer = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_findAgain = nullptr;
    QPushButton* m_trash = nullptr;
    QMessageBox* m_confirmation = nullptr;
};

// Opens the sheet over `parent`, gone once closed.
void presentSimilarPhotosSheet(AppModel& app, SimilarPhotosModel& model, QWidget* parent);

// What the last removal moved and how to put it back.
[[nodiscard]] QString similarPhotosRemovalText(const SimilarPhotosModel::Removal& removal);

// "%1 in %2, will be removed" or "…, kept": a tile's accessible label.
[[nodiscard]] QString photoTileAccessibleLabel(const kestrune::SimilarPhoto& photo, bool marked);

}  // namespace stellwick
