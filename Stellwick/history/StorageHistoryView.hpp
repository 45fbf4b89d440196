#pragma once

#include <QScrollArea>

namespace stellwick {

class AppModel;
class HistoryModel;

// The Storage History screen: the scans, what changed, the file types and a
// folder's growth side by side, and a volume's used and free space, in one
// scrolling column. Made anew each time the section is shown, and then
// reloads the model. GUI thread only.
class StorageHistoryView final : public QScrollArea {
    Q_OBJECT
public:
    explicit StorageHistoryView(AppModel& app, QWidget* parent = nullptr);

private:
    HistoryModel& m_history;
};

}  // namespace stellwick
