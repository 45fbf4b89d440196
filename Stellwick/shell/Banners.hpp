#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace stellwick {

class AppModel;

// What the freshness banner says, first match winning.
enum class FreshnessNotice { none, rootUnavailable, changesNotFollowed, fullRescanNeeded, foldersChanged };
[[nodiscard]] FreshnessNotice freshnessNotice(const AppModel& model);

// Which Full Disk Access banner shows, first match winning.
enum class FullDiskAccessNotice { none, rescan, grant };
[[nodiscard]] FullDiskAccessNotice fullDiskAccessNotice(const AppModel& model, bool sandboxed);

// "The scanned folder is gone" or "files changed since this scan", with Refresh.
class ScanFreshnessBanner final : public QFrame {
    Q_OBJECT
public:
    explicit ScanFreshnessBanner(AppModel& model, QWidget* parent = nullptr);

private:
    void update();

    AppModel& m_model;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_refresh = nullptr;
};

// Unreadable items for lack of Full Disk Access, or a rescan now that it is granted.
class FullDiskAccessBanner final : public QFrame {
    Q_OBJECT
public:
    explicit FullDiskAccessBanner(AppModel& model, QWidget* parent = nullptr);

private:
    void update();

    AppModel& m_model;
    bool m_openedSettings = false;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_notNow = nullptr;
};

// The floating offer to undo the last move to the Trash.
class UndoOfferBar final : public QFrame {
    Q_OBJECT
public:
    explicit UndoOfferBar(AppModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void update();

    AppModel& m_model;
    QLabel* m_text = nullptr;
};

}  // namespace stellwick
