#pragma once

#include <QWidget>

#include <optional>
#include <set>

#include "Kestrune/duplicates/DuplicateScanOptions.hpp"
#include "Kestrune/foundation/FileCategory.hpp"

class QCheckBox;
class QComboBox;
class QToolButton;

namespace stellwick {

class DuplicatesModel;

// The small form of a duplicate search's options: hidden files, files that
// tools manage, the minimum size and, when asked, the file types. It edits
// the model's working options, or with `global` its saved defaults, at once
// on every change, and follows the model's changes. Keeps no state of its own.
class DuplicateOptionsControls final : public QWidget {
    Q_OBJECT
public:
    DuplicateOptionsControls(DuplicatesModel& model, bool showFileTypes, bool global, QWidget* parent = nullptr);

    // The picker's sizes, in bytes, beside their titles.
    static constexpr std::int64_t minimumSizes[] = {1, 100'000, 1'000'000, 10'000'000};

    // The label of the file-types menu: "All types", one kind's name, or "N types".
    [[nodiscard]] static QString categoriesSummary(const std::optional<std::set<kestrune::FileCategory>>& categories);
    // The filter after one kind's toggle was switched; an emptied set means every kind.
    [[nodiscard]] static std::optional<std::set<kestrune::FileCategory>> toggledCategory(
        std::optional<std::set<kestrune::FileCategory>> categories, kestrune::FileCategory category, bool on);

private:
    [[nodiscard]] const kestrune::DuplicateScanOptions& edited() const;
    void write(kestrune::DuplicateScanOptions options);
    void refresh();

    DuplicatesModel& m_model;  // the application's; outlives the form
    bool m_global;
    QCheckBox* m_hidden = nullptr;
    QCheckBox* m_managed = nullptr;
    QComboBox* m_minimum = nullptr;
    QToolButton* m_types = nullptr;
};

}  // namespace stellwick
