#pragma once

#include <QString>
#include <QWidget>

#include "Kestrune/fileops/FileOperationRecord.hpp"

class QPushButton;
class QVBoxLayout;

namespace stellwick {

class AppModel;

// The symbol of an operation kind.
[[nodiscard]] QString operationSymbol(kestrune::FileOperationKind kind);
// The second line of an operation row: "Undone", the failure, or where the item went.
[[nodiscard]] QString operationDetail(const kestrune::FileOperationRecord& record);

// One journal record: what was done to which item, when, and "Undo" while the
// disk still allows it. The item may be moved or replaced behind the
// application's back, so that is judged each time the row is drawn.
class OperationRow final : public QWidget {
    Q_OBJECT
public:
    OperationRow(AppModel& model, kestrune::FileOperationRecord record, QWidget* parent = nullptr);
    [[nodiscard]] const kestrune::FileOperationRecord& record() const { return m_record; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows "Undo" exactly while the record can be undone now.
    void judgeUndo();

    AppModel& m_model;  // outlives the Dashboard
    kestrune::FileOperationRecord m_record;
    QPushButton* m_undo = nullptr;
    bool m_judging = false;  // a judgement is queued
};

// The card "Recent File Operations": the six newest records, undo of the last
// operation's batch and a way to the Recovery section.
class RecentOperationsCard final : public QWidget {
    Q_OBJECT
public:
    explicit RecentOperationsCard(AppModel& model, QWidget* parent = nullptr);

private:
    void rebuild();

    AppModel& m_model;
    QVBoxLayout* m_body = nullptr;
};

}  // namespace stellwick
