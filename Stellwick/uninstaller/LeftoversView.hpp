#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

#include "Kestrune/uninstaller/OrphanGroup.hpp"

class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class UninstallerModel;

// The leftovers of removed applications: one expandable group per bundle
// identifier, largest first, with its files (ticked by the user, never for
// them) and its stale system services, and the two removals behind their
// confirmations. Redrawn whenever the model's leftovers change; the open
// groups are its own state. GUI thread only.
class LeftoversView final : public QWidget {
    Q_OBJECT
public:
    LeftoversView(AppModel& app, QWidget* parent = nullptr);

    // The last part of the identifier, or the whole one when that part holds four or more digits.
    [[nodiscard]] static QString displayName(const std::string& bundleID);
    [[nodiscard]] static QString lastChangedText(const QDate& date);
    // The groups' system items that the administrator's script may remove.
    [[nodiscard]] std::vector<std::string> staleServices() const;

    void confirmTrash();
    void confirmStaleServices();

private:
    void rebuild();
    QWidget* groupWidget(const kestrune::OrphanGroup& group);

    AppModel& m_app;
    UninstallerModel& m_model;
    std::set<std::string> m_expanded;
    QVBoxLayout* m_middle = nullptr;
    QLabel* m_total = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_staleButton = nullptr;
    QPushButton* m_trashButton = nullptr;
};

}  // namespace stellwick
