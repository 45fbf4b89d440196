#pragma once

#include <QFrame>

#include <cstdint>
#include <vector>

#include "Kestrune/volumes/VolumeInfo.hpp"

class QVBoxLayout;

namespace stellwick {

class AppModel;

// The watched volumes below their low-space threshold now, in list order:
// none while alerts are off; network volumes never; only the startup volume
// unless all are watched; a threshold of `thresholdGB` gigabytes, or each
// volume's default when that is below 1. Pure.
[[nodiscard]] std::vector<kestrune::VolumeInfo> lowSpaceVolumes(const std::vector<kestrune::VolumeInfo>& volumes,
                                                                bool alerts, bool allVolumes,
                                                                std::int64_t thresholdGB);
[[nodiscard]] std::vector<kestrune::VolumeInfo> lowSpaceVolumes(const AppModel& model);

// The orange banner naming every watched volume low on space, with a way to
// Smart Cleanup; hidden, taking no place, while none is.
class LowSpaceBanner final : public QFrame {
    Q_OBJECT
public:
    explicit LowSpaceBanner(AppModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    AppModel& m_model;  // outlives the Dashboard
    QVBoxLayout* m_lines = nullptr;
};

}  // namespace stellwick
