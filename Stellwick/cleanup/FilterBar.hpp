#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace stellwick {

class AppModel;
class CleanupModel;

// The extension field's text as a set: split at commas, each piece trimmed
// of spaces and tabs, lower-cased, then stripped of dots at both ends; empty
// pieces dropped. "MOV,mp4" gives {mov, mp4}; ". mov" gives {" mov"}.
[[nodiscard]] std::set<std::string> parseExtensions(const QString& text);

// One choice of the size or age picker.
struct FilterChoice {
    QString label;
    std::optional<std::int64_t> value;  // bytes or days; none: any
};
// "Any size", "> 10 MB", "> 100 MB", "> 1 GB" (decimal bytes).
[[nodiscard]] const std::vector<FilterChoice>& sizeChoices();
// "Any age", "> 30 days", "> 6 months", "> 1 year", "> 3 years".
[[nodiscard]] const std::vector<FilterChoice>& ageChoices();

// The row of filter controls above the items table. Every control writes
// the cleanup model's one filter at once; the bar's only state of its own is
// the extension field's text, which starts from the filter's set. GUI thread.
class FilterBar final : public QWidget {
    Q_OBJECT
public:
    FilterBar(AppModel& app, CleanupModel& model, QWidget* parent = nullptr);

private:
    void showFilter();
    void chooseFolder();

    AppModel& m_app;
    CleanupModel& m_model;
    QLineEdit* m_name = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_age = nullptr;
    QToolButton* m_type = nullptr;
    QLineEdit* m_extensions = nullptr;
    QToolButton* m_folder = nullptr;
};

}  // namespace stellwick
