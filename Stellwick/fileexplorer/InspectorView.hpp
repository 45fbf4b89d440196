#pragma once

#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrune/foundation/FileItem.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class ExplorerModel;

// The rows the inspector shows for one item, label and value, in order.
[[nodiscard]] std::vector<std::pair<QString, QString>> inspectorRows(const kestrune::FileItem& item,
                                                                     std::optional<std::int64_t> scannedSize,
                                                                     const QString& protectionReason);

// The right-hand pane of the File Explorer: a hint without selection, one
// item's picture, facts and buttons, or several items' count and total.
// Thumbnails are decoded on m_worker, keyed by the first selected path, and
// dropped when the key changed meanwhile. GUI thread only.
class InspectorView final : public QScrollArea {
    Q_OBJECT
public:
    InspectorView(AppModel& app, ExplorerModel& model, QWidget* parent = nullptr);
    ~InspectorView() override;

    // The texts shown now, in order, for tests.
    [[nodiscard]] QStringList texts() const;
    [[nodiscard]] bool hasThumbnail() const { return m_hasThumbnail; }

private:
    void rebuild();
    void loadThumbnail();

    AppModel& m_app;         // borrowed; outlives the view
    ExplorerModel& m_model;  // borrowed; outlives the view
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_picture = nullptr;
    bool m_hasThumbnail = false;
    std::uint64_t m_generation = 0;
    std::jthread m_worker;  // last member, so joined first
};

}  // namespace stellwick
