/*
 * Builds the controls that edit duplicate scan options: two checkboxes, a minimum size and, on
 * request, a menu of file types. A flag set at construction decides whether they edit the model's
 * default options or its current ones, and edited() and write() hide that choice from the rest.
 * Each handler copies the whole options, changes one field and hands the copy back to the model.
 * refresh() goes the other way, from model to controls, and runs once after construction and then
 * on the matching change signal.
 */
#include "Stellwick/duplicates/DuplicateOptionsControls.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Stellwick/duplicates/DuplicatesModel.hpp"

namespace stellwick {
namespace {

using kestrune::FileCategory;

// The order here is the order of the menu's entries.
constexpr FileCategory offeredCategories[] = {
    FileCategory::image,     FileCategory::video,     FileCategory::audio, FileCategory::document, FileCategory::archive,
    FileCategory::diskImage, FileCategory::installer, FileCategory::code,  FileCategory::other,
};

}  // namespace

// No set and an empty set both read as "All types"; one category shows its own name. Three
// categories pass 3 as the count for %n, which lets a translation pick the right plural form.
QString DuplicateOptionsControls::categoriesSummary(const std::optional<std::set<FileCategory>>& categories) {
    if (!categories || categories->empty()) return tr("All types");
    if (categories->size() == 1) return QString::fromStdString(categories->begin()->displayName());
    return tr("%n types", nullptr, static_cast<int>(categories->size()));
}

// No set means no restriction, yet toggling starts from an empty set: switching one category on
// under "All types" gives just that category, not all the others as well. Switching the last one
// off returns nullopt, so the result is never an empty set.
std::optional<std::set<FileCategory>> DuplicateOptionsControls::toggledCategory(
    std::optional<std::set<FileCategory>> categories, FileCategory category, bool on) {
    std::set<FileCategory> set = categories.value_or(std::set<FileCategory>{});
    if (on) {
        set.insert(category);
    } else {
        set.erase(category);
    }
    if (set.empty()) return std::nullopt;
    return set;
}

DuplicateOptionsControls::DuplicateOptionsControls(DuplicatesModel& model, bool showFileTypes, bool global,
                                                   QWidget* parent)
    : QWidget(parent), m_model(model), m_global(global) {
    setObjectName(QStringLiteral("duplicateOptionsControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Centred under the finder's title; in Settings' form, along its left edge.
    const Qt::Alignment rowAlignment = global ? Qt::AlignLeft : Qt::AlignHCenter;

    m_hidden = new QCheckBox(tr("Include hidden files"));
    m_hidden->setObjectName(QStringLiteral("duplicateIncludeHidden"));
    connect(m_hidden, &QCheckBox::toggled, this, [this](bool on) {
        auto options = edited();
        options.includeHidden = on;
        write(std::move(options));
    });
    layout->addWidget(m_hidden, 0, rowAlignment);

    m_managed = new QCheckBox(tr("Skip files managed by apps and developer tools"));
    m_managed->setObjectName(QStringLiteral("duplicateSkipManaged"));
    m_managed->setToolTip(tr("Leaves out folders such as Pods, node_modules, DerivedData, venv and /Applications. "
                             "Each copy there is used by its own project or app."));
    connect(m_managed, &QCheckBox::toggled, this, [this](bool on) {
        auto options = edited();
        options.skipManagedFiles = on;
        write(std::move(options));
    });
    layout->addWidget(m_managed, 0, rowAlignment);

    auto* sizeRow = new QWidget;
    sizeRow->setFixedWidth(280);
    auto* sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    auto* sizeLabel = new QLabel(tr("Ignore files smaller than"));
    m_minimum = new QComboBox;
    m_minimum->setObjectName(QStringLiteral("duplicateMinimumSize"));
    sizeLabel->setBuddy(m_minimum);
    const QString titles[] = {tr("1 byte"), tr("100 KB"), tr("1 MB"), tr("10 MB")};
    // titles and minimumSizes are matched by index, so both need the same length and order. The
    // size is stored as qlonglong because refresh() searches for it with that type.
    for (std::size_t i = 0; i < std::size(minimumSizes); ++i) {
        m_minimum->addItem(titles[i], QVariant::fromValue(static_cast<qlonglong>(minimumSizes[i])));
    }
    // activated comes from a user's choice only, so refresh() can set the index without blocking
    // this combo box.
    connect(m_minimum, &QComboBox::activated, this, [this](int index) {
        auto options = edited();
        options.minimumSize = m_minimum->itemData(index).toLongLong();
        write(std::move(options));
    });
    sizeLayout->addWidget(sizeLabel);
    sizeLayout->addWidget(m_minimum, 1);
    layout->addWidget(sizeRow, 0, rowAlignment);

    if (showFileTypes) {
        auto* typesRow = new QWidget;
        auto* typesLayout = new QHBoxLayout(typesRow);
        typesLayout->setContentsMargins(0, 0, 0, 0);
        typesLayout->addWidget(new QLabel(tr("File types")));
        m_types = new QToolButton;
        m_types->setObjectName(QStringLiteral("duplicateFileTypes"));
        m_types->setPopupMode(QToolButton::InstantPopup);
        m_types->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_types->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* menu = new QMenu(m_types);
        QAction* all = menu->addAction(tr("All types"));
        all->setObjectName(QStringLiteral("fileType.all"));
        all->setCheckable(true);
        // Switching "All types" off changes nothing: a kind must be chosen instead.
        connect(all, &QAction::triggered, this, [this](bool on) {
            if (!on) {
                // The click has already cleared the check mark; reading the options again puts it
                // back.
                refresh();
                return;
            }
            auto options = edited();
            options.categories.reset();
            write(std::move(options));
        });
        menu->addSeparator();
        for (const FileCategory category : offeredCategories) {
            QAction* item = menu->addAction(QString::fromStdString(category.displayName()));
            // refresh() reads the category back from this name, so the prefix and raw value must
            // stay in step with its parsing.
            item->setObjectName(QStringLiteral("fileType.") + QString::fromUtf8(category.rawValue()));
            item->setCheckable(true);
            // triggered is not emitted by setChecked(), so refresh() can tick these entries
            // without causing a write.
            connect(item, &QAction::triggered, this, [this, category](bool on) {
                auto options = edited();
                options.categories = toggledCategory(options.categories, category, on);
                write(std::move(options));
            });
        }
        m_types->setMenu(menu);
        typesLayout->addWidget(m_types);
        layout->addWidget(typesRow, 0, rowAlignment);
    }

    connect(&m_model, m_global ? &DuplicatesModel::defaultOptionsChanged : &DuplicatesModel::optionsChanged, this,
            &DuplicateOptionsControls::refresh);
    // Must come after the controls are created, since refresh() uses them directly.
    refresh();
}

// Returns a reference into the model. The handlers take it with plain auto, which copies, so the
// model stays unchanged until write().
const kestrune::DuplicateScanOptions& DuplicateOptionsControls::edited() const {
    return m_global ? m_model.defaultOptions() : m_model.options();
}

void DuplicateOptionsControls::write(kestrune::DuplicateScanOptions options) {
    if (m_global) {
        m_model.setDefaultOptions(std::move(options));
    } else {
        m_model.setOptions(std::move(options));
    }
}

void DuplicateOptionsControls::refresh() {
    const auto& options = edited();
    // setChecked() emits toggled when the state changes; unblocked, showing the model's values
    // would write them back to it.
    const QSignalBlocker hidden(m_hidden);
    const QSignalBlocker managed(m_managed);
    m_hidden->setChecked(options.includeHidden);
    m_managed->setChecked(options.skipManagedFiles);
    // A size that is not in the list gives index -1: the box shows no choice and the stored value
    // stays as it is.
    m_minimum->setCurrentIndex(m_minimum->findData(QVariant::fromValue(static_cast<qlonglong>(options.minimumSize))));
    if (!m_types) return;
    m_types->setText(categoriesSummary(options.categories));
    for (QAction* item : m_types->menu()->actions()) {
        const QString name = item->objectName();
        // Tested first because this name shares the prefix of the category entries. The separator
        // has no name and matches neither branch.
        if (name == QStringLiteral("fileType.all")) {
            item->setChecked(!options.categories.has_value());
        } else if (name.startsWith(QStringLiteral("fileType."))) {
            // "fileType." is nine characters long, so mid(9) leaves the raw value. With no set,
            // every category stays unticked and only "All types" is ticked.
            const auto category = FileCategory::fromRawValue(name.mid(9).toStdString());
            item->setChecked(category && options.categories && options.categories->contains(*category));
        }
    }
}

}  // namespace stellwick
