#pragma once

#include <QToolButton>
#include <QWidget>

#include <optional>

#include "Kestrune/foundation/Uuid.hpp"
#include "Kestrune/volumes/VolumeInfo.hpp"

class QLabel;

namespace stellwick {

class AppModel;
class UsageBar;

// One mounted volume in the sidebar: its name and kind, how full it is as a
// bar, and "… free of …". Drawn only: the sidebar row around it takes the clicks.
class VolumeRow final : public QWidget {
    Q_OBJECT
public:
    explicit VolumeRow(const kestrune::VolumeInfo& volume, QWidget* parent = nullptr);

    [[nodiscard]] const kestrune::VolumeInfo& volume() const { return m_volume; }
    [[nodiscard]] double usedFraction() const;

    // "120 GB free of 500 GB"
    [[nodiscard]] static QString freeText(const kestrune::VolumeInfo& volume);

private:
    kestrune::VolumeInfo m_volume;
};

// Opens the user's Trash in the file manager; its tooltip tells how much the
// Trash holds. Asks the model to measure the Trash when first shown, when a
// new operation is recorded and when the user comes back to the application.
class TrashButton final : public QToolButton {
    Q_OBJECT
public:
    explicit TrashButton(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] static QString helpText(std::optional<std::int64_t> trashBytes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void recentOperationsChanged();

    AppModel& m_model;
    bool m_measuredOnShow = false;
    std::optional<kestrune::Uuid> m_newestOperation;
};

}  // namespace stellwick
