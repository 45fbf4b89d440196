#pragma once

#include <QScrollArea>
#include <QWidget>

#include <optional>

#include "Kestrune/foundation/FileCategory.hpp"

namespace stellwick {

class AppModel;
class MasonryLayout;

// The Dashboard's cards: the low-space banner and the volumes above a masonry
// of eight cards. `typeSelection` opens a kind's detail at once;
// `loadSynchronously` has the kinds computed on the GUI thread until loaded.
class DashboardContent final : public QWidget {
    Q_OBJECT
public:
    DashboardContent(AppModel& model, std::optional<kestrune::FileCategory> typeSelection, bool loadSynchronously,
                     QWidget* parent = nullptr);

    static constexpr int minimumColumnWidth = 340;
    static constexpr int spacing = 16;
    [[nodiscard]] MasonryLayout& cards() const { return *m_cards; }

private:
    MasonryLayout* m_cards = nullptr;
};

// The Dashboard section: its cards in a vertical scroll view. Each time it
// comes on screen Smart Cleanup is asked to analyse if anything is due.
class DashboardView final : public QScrollArea {
    Q_OBJECT
public:
    explicit DashboardView(AppModel& model, QWidget* parent = nullptr);
    [[nodiscard]] DashboardContent& content() const { return *m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& m_model;  // outlives the screen
    DashboardContent* m_content = nullptr;
};

}  // namespace stellwick
