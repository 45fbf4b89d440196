/*
 * Builds the sheet that asks for confirmation before duplicate copies go to the Trash, with the
 * list model and the row painter it needs. The list model takes a snapshot of the selected files
 * from DuplicatesModel, and the delegate paints each row's name, path and optional note as two or
 * three lines. A change of the selection or the result reloads that snapshot and then refreshes
 * the counts, sizes and warnings. Confirming sets a working flag, shows the overlay and hands the
 * removal to DuplicatesModel, whose callback closes the sheet if it still exists.
 */
#include "Stellwick/duplicates/DuplicateReviewSheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <set>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"

namespace stellwick {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
QString bytes(std::int64_t value) { return text(kestrune::ByteFormat::string(value)); }
const QColor orange(0xe6, 0x7e, 0x00);

QLabel* plainLabel(const QString& value = {}) {
    auto* label = new QLabel(value);
    // Texts set later are shown literally; with Qt's automatic format, a text that looks like
    // markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* warningLabel(const QString& symbol) {
    auto* label = plainLabel();
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, orange);
    label->setPalette(palette);
    // The symbol's name travels on the label as a property, which warningRow() reads once when it
    // builds the icon, so it has to be set before that call.
    label->setProperty("symbol", symbol);
    return label;
}

// A warning with its symbol before it; the label carries the text.
QWidget* warningRow(QLabel* label) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(label->property("symbol").toString()).pixmap(16, 16));
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The layout makes the row the label's parent. refresh() relies on this: it hides icon and
    // text together through parentWidget().
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

DuplicateReviewListModel::DuplicateReviewListModel(DuplicatesModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model), m_classifier(model.ownershipClassifier()) {
    reload();
}

// Rows are served from this copy, so a row number keeps its meaning until the next reload even
// when the model's selection changes. The classifier is fetched again too, because the model
// builds a new one after the preferred folders change.
void DuplicateReviewListModel::reload() {
    beginResetModel();
    m_files = m_model.selectedFiles();
    m_classifier = m_model.ownershipClassifier();
    endResetModel();
}

int DuplicateReviewListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_files.size());
}

QVariant DuplicateReviewListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& file = m_files[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole: return text(kestrune::PathUtilities::lastPathComponent(file.path));
        case pathRole: return text(file.path);
        case noteRole: {
            // A file without a description gives an invalid QVariant, and that is what makes the
            // delegate leave out the third line in both paint() and sizeHint().
            const auto description = m_classifier.classify(file.path).description();
            return description ? text(*description) : QVariant();
        }
        default: return {};
    }
}

// Paints the name, the path in a smaller font and, when present, the note with its icon. The line
// heights used here have to agree with those in sizeHint(), or rows would overlap or leave gaps.
void DuplicateReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text emptied, the style draws just the item's background and state; the lines below
    // are painted by hand over it.
    background.text.clear();
    if (const QWidget* widget = option.widget) {
        widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    }
    painter->save();
    QFont caption = option.font;
    caption.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics metrics(option.font);
    const QFontMetrics captionMetrics(caption);
    QRect line = option.rect.adjusted(6, 3, -6, 0);
    line.setHeight(metrics.height());
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    // The lines are not clipped to their heights: those round the descent,
    // and an underscore in the small font falls just below it.
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
    // Cutting in the middle keeps both the beginning of a long name and its extension readable.
    painter->drawText(line, flags,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, line.width()));
    line.translate(0, line.height());
    line.setHeight(captionMetrics.height());
    painter->setFont(caption);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(line, flags,
                      captionMetrics.elidedText(index.data(DuplicateReviewListModel::pathRole).toString(),
                                                Qt::ElideMiddle, line.width()));
    const QVariant note = index.data(DuplicateReviewListModel::noteRole);
    if (note.isValid()) {
        line.translate(0, line.height());
        // The icon is a square as high as the line, and the text starts 4 pixels after it: with a
        // caption height of 14 the text moves 18 pixels to the right.
        symbolIcon(QStringLiteral("exclamationmark.triangle"))
            .paint(painter, QRect(line.left(), line.top(), line.height(), line.height()));
        painter->setPen(orange);
        painter->drawText(line.adjusted(line.height() + 4, 0, 0, 0), flags, note.toString());
    }
    painter->restore();
}

QSize DuplicateReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QFont caption = option.font;
    caption.setPointSizeF(option.font.pointSizeF() * 0.85);
    // Counts the small lines: the path, plus the note if there is one. With a name height of 16
    // and a caption height of 14, a row is 16 + 14 + 8 = 38 pixels high, or 52 with a note. The 8
    // covers the 3 pixels paint() leaves at the top and 5 below.
    const int lines = index.data(DuplicateReviewListModel::noteRole).isValid() ? 2 : 1;
    return {200, QFontMetrics(option.font).height() + lines * QFontMetrics(caption).height() + 8};
}

DuplicateReviewSheet::DuplicateReviewSheet(AppModel& app, DuplicatesModel& model, QWidget* parent)
    : QDialog(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("duplicateReview"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // The overlay is placed by calculation from these two numbers, so a change here has to be
    // repeated where it is moved.
    setFixedSize(620, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    m_title = plainLabel();
    m_title->setObjectName(QStringLiteral("reviewTitle"));
    QFont title = m_title->font();
    title.setPointSizeF(title.pointSizeF() * 1.3);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    column->addWidget(m_title);
    auto* intro = plainLabel(tr("At least one verified copy of every file is kept. Each file is re-checked with SHA-256 "
                                "right before it’s moved; anything that changed is skipped."));
    intro->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(intro);
    m_outside = warningLabel(QStringLiteral("exclamationmark.triangle.fill"));
    m_outside->setObjectName(QStringLiteral("reviewOutsideWarning"));
    column->addWidget(warningRow(m_outside));

    m_files = new DuplicateReviewListModel(model, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("reviewFiles"));
    m_list->setModel(m_files);
    m_list->setItemDelegate(new DuplicateReviewDelegate(m_list));
    m_list->setMinimumHeight(200);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    column->addWidget(m_list, 1);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(4);
    grid->setHorizontalSpacing(12);
    auto* totalCaption = plainLabel(tr("Total size"));
    auto* savingsCaption = plainLabel(tr("Estimated space recovered"));
    for (QLabel* caption : {totalCaption, savingsCaption}) {
        caption->setForegroundRole(QPalette::PlaceholderText);
        caption->setWordWrap(false);
    }
    m_total = plainLabel();
    m_total->setObjectName(QStringLiteral("reviewTotal"));
    m_savings = plainLabel();
    m_savings->setObjectName(QStringLiteral("reviewSavings"));
    grid->addWidget(totalCaption, 0, 0);
    grid->addWidget(m_total, 0, 1);
    grid->addWidget(savingsCaption, 1, 0);
    grid->addWidget(m_savings, 1, 1);
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);
    auto* note = plainLabel(
        tr("Space is freed when the Trash is emptied. Reflinked copies share storage, so the actual amount can be lower."));
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    m_cloud = warningLabel(QStringLiteral("exclamationmark.icloud"));
    m_cloud->setObjectName(QStringLiteral("reviewCloudWarning"));
    column->addWidget(warningRow(m_cloud));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelDuplicateTrash"));
    // Keeps Cancel from becoming the default button when it has the focus, so Return stays with
    // the confirm button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(tr("Move to Trash"));
    m_confirm->setObjectName(QStringLiteral("confirmDuplicateTrash"));
    m_confirm->setAccessibleName(QStringLiteral("confirmDuplicateTrash"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &DuplicateReviewSheet::confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // A child of the sheet but in no layout, so it floats over the column. It stays hidden until
    // confirm() shows and raises it.
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("reviewWorking"));
    m_overlay->setAutoFillBackground(true);
    m_overlay->setStyleSheet(QStringLiteral("#reviewWorking { border-radius: 8px; }"));
    auto* overlayLayout = new QVBoxLayout(m_overlay);
    auto* spinner = new QProgressBar;
    // An empty range turns the bar into a busy indicator; the removal reports no progress to show.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    overlayLayout->addWidget(spinner);
    overlayLayout->addWidget(plainLabel(tr("Verifying and moving…")), 0, Qt::AlignHCenter);
    m_overlay->setFixedSize(220, 80);
    // Centres the overlay: 200 pixels from the left and 220 from the top.
    m_overlay->move((620 - 220) / 2, (520 - 80) / 2);
    m_overlay->hide();

    // The sheet shows the selection as it is, also while the removal changes it.
    connect(&model, &DuplicatesModel::selectionChanged, this, [this] {
        // The list takes its new snapshot before the labels are refreshed. Both signals are
        // needed, since the model announces a new result before the selection that belongs to it.
        m_files->reload();
        refresh();
    });
    connect(&model, &DuplicatesModel::resultChanged, this, [this] {
        m_files->reload();
        refresh();
    });
    refresh();
}

// Reads everything from the model again instead of adjusting old values, so it can be called at
// any time, also just to update the confirm button.
void DuplicateReviewSheet::refresh() {
    const auto files = m_model.selectedFiles();
    m_title->setText(tr("Move %Ln Duplicates to the Trash?", nullptr, static_cast<int>(files.size())));
    const auto outside = m_model.ownershipWarnings().size();
    // Hides the whole row, icon included; hiding the label alone would leave the icon behind.
    m_outside->parentWidget()->setVisible(outside > 0);
    m_outside->setText(tr("%Ln selected files are not in your personal folders. Apps or developer tools may rely on "
                          "them, even though a copy exists elsewhere.",
                          nullptr, static_cast<int>(outside)));
    m_total->setText(bytes(m_model.selectedBytes()));
    m_savings->setText(tr("up to %1").arg(bytes(m_model.reclaimableSelectedBytes())));

    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& file : files) paths.push_back(file.path);
    const auto counts = m_app.fileOperations().cloudProviders(paths);
    std::set<kestrune::CloudProvider> providers;
    long total = 0;
    for (const auto& [provider, count] : counts) {
        // A provider with no files among the paths must not be named, nor make the warning appear.
        if (count <= 0) continue;
        providers.insert(provider);
        total += count;
    }
    QStringList names;
    for (const auto& name : cloudProviderNames(providers)) names << text(name);
    m_cloud->parentWidget()->setVisible(!providers.empty());
    // The number is filled in by tr(), and arg() then puts the joined provider names in place of
    // %1.
    m_cloud->setText(tr("%Ln items are in %1. Removing them may also remove them from your other devices.", nullptr,
                            static_cast<int>(total))
                         .arg(names.join(QStringLiteral(", "))));
    // Disabled during a removal, and when the selection has no file in the current result.
    m_confirm->setEnabled(!m_working && !files.empty());
}

void DuplicateReviewSheet::confirm() {
    // A second call during a removal would start another one over the same files.
    if (m_working || m_model.selection().empty()) return;
    m_working = true;
    m_overlay->show();
    m_overlay->raise();
    // Called after the flag is set, which is what disables the confirm button.
    refresh();
    // The sheet deletes itself on close and may be gone before the removal returns. The removal
    // then still runs to its end, and the callback finds a null pointer and does nothing.
    QPointer<DuplicateReviewSheet> self(this);
    // The callback also comes when the model refuses the selection, then already within this call,
    // so the flag and the overlay have to be set up before it.
    m_model.trashSelection([self] {
        if (!self) return;
        self->m_working = false;
        self->m_overlay->hide();
        self->accept();
    });
}

}  // namespace stellwick
