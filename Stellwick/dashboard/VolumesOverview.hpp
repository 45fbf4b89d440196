#pragma once

#include <QWidget>

#include <cstdint>

#include "Kestrune/volumes/VolumeInfo.hpp"

class QPushButton;
class QVBoxLayout;

namespace stellwick {

class AppModel;

// The figures of one volume tile, in bytes; used and fraction never below 0,
// and no division for an empty total.
struct VolumeTileFigures {
    std::int64_t used = 0;
    std::int64_t free = 0;
    std::int64_t total = 0;
    double fraction = 0;

    [[nodiscard]] static VolumeTileFigures of(const kestrune::VolumeInfo& volume);
    // "%@ used · %@ free · %@ total"
    [[nodiscard]] QString usageText() const;
    friend bool operator==(const VolumeTileFigures&, const VolumeTileFigures&) = default;
};

// One mounted volume: its symbol, name, "External" badge, usage and Scan.
class VolumeTile final : public QWidget {
    Q_OBJECT
public:
    VolumeTile(AppModel& model, kestrune::VolumeInfo volume, QWidget* parent = nullptr);
    [[nodiscard]] const kestrune::VolumeInfo& volume() const { return m_volume; }

private:
    AppModel& m_model;  // outlives the Dashboard
    kestrune::VolumeInfo m_volume;
    QPushButton* m_scan = nullptr;
};

// The card "Storage Volumes": one tile per mounted volume, rebuilt when the
// list changes.
class VolumesOverview final : public QWidget {
    Q_OBJECT
public:
    explicit VolumesOverview(AppModel& model, QWidget* parent = nullptr);

private:
    void rebuild();

    AppModel& m_model;
    QVBoxLayout* m_tiles = nullptr;
};

}  // namespace stellwick
