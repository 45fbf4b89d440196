/*
 * Builds the dialog in which locations are chosen, compared by content, and duplicate copies
 * picked for the Trash, together with the list model and delegate that show those copies.
 * CrossLocationModel holds the state: buttons and checkboxes call it, and its change signals run
 * the refresh methods, which rewrite the widgets from what it then holds. Results are flattened
 * into header and file rows, which the delegate reads through data roles and toggles by path.
 * Removal runs from askToConfirm through confirmRemoval to the model's trash. The make methods
 * must run before any refresh, since they create the widgets the refreshes use.
 */
#include "Stellwick/duplicates/CompareLocationsSheet.hpp"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::PathUtilities::lastPathComponent;

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString nameOf(const std::string& path) { return qs(lastPathComponent(path)); }
QString grouped(std::int64_t count) { return QLocale().toString(static_cast<qlonglong>(count)); }
QString bytes(std::int64_t count) { return qs(kestrune::ByteFormat::string(count)); }

// Empties a layout so a refresh can fill it again. takeAt hands over the item, so it is deleted
// here, while the widget is left to the event loop. It expects items that are widgets, as in the
// three layouts it is used on; widgets inside a nested layout would be neither hidden nor deleted.
void clearLayout(QBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();  // gone from view now, though deleted later
            widget->deleteLater();
        }
        delete item;
    }
}

// There is no default case, so a compiler that checks enum switches can point out a stage added
// later. A value outside the enum falls through to an empty string.
QString stageText(kestrune::DuplicateScanProgress::Stage stage) {
    using Stage = kestrune::DuplicateScanProgress::Stage;
    switch (stage) {
        case Stage::grouping: return QObject::tr("Grouping files by size…");
        case Stage::sampling: return QObject::tr("Comparing content samples…");
        case Stage::hashing: return QObject::tr("Verifying with SHA-256…");
        case Stage::done: return QObject::tr("Done");
    }
    return {};
}

constexpr int headerHeight = 28;
// checkboxRect centres the box on this height even in the taller rows with a note, so the boxes
// sit at the same distance from the row's top in both.
constexpr int rowHeight = 30;
constexpr int notedRowHeight = 42;
constexpr int statusWidth = 118;

}  // namespace

// --- Looks ----------------------------------------------------------------------------------

namespace sheetstyle {

QColor removeColor() { return {0xd7, 0x30, 0x27}; }
QColor keepColor() { return {0x1e, 0x8e, 0x3e}; }
QColor warningColor() { return {0xd2, 0x6a, 0x00}; }
QColor secondaryColor() { return {0x6e, 0x6e, 0x73}; }

// Scales by points, so a base of 10 gives 8.5. The base must be sized in points: pointSizeF
// returns -1 for a font set in pixels.
QFont caption(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// The text is shown as plain text, so a file name that contains markup appears as typed. An
// invalid colour, such as the {} some callers pass, leaves the default text colour. The label has
// no parent yet; the caller's layout gives it one.
QLabel* label(const QString& text, const QColor& color, bool wrap) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // A style sheet, not the palette: rows inside a list view lose their own palette.
    if (color.isValid()) label->setStyleSheet(QStringLiteral("color: %1").arg(color.name()));
    return label;
}

QWidget* symbolLabel(const QString& symbol, const QString& text, const QColor& color, const QFont& font) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* icon = new QLabel;
    // The icon takes the height of the text's font, so it matches one line of text in a caption as
    // well as in a heading.
    const int side = QFontMetrics(font).height();
    icon->setPixmap(symbolIcon(symbol).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    auto* words = label(text, color);
    words->setFont(font);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(words, 1);
    // The icon carries no text of its own, so the row as a whole is named by its words for
    // assistive tools.
    row->setAccessibleName(text);
    return row;
}

// The equal stretches at the top and bottom keep the icon, title and description centred in
// whatever height the view gets. The caller owns the returned widget until a layout takes it.
QWidget* contentUnavailableView(const QString& symbol, const QString& title, const QString& description) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(symbol).pixmap(44, 44));
    icon->setAlignment(Qt::AlignCenter);
    auto* heading = label(title);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    auto* words = label(description, secondaryColor());
    words->setAlignment(Qt::AlignCenter);
    // makeResultBlock finds the label by this name to fill in its text later, so the two strings
    // must stay the same.
    words->setObjectName(QStringLiteral("contentUnavailableDescription"));
    layout->addWidget(icon);
    layout->addWidget(heading);
    layout->addWidget(words);
    layout->addStretch(1);
    return view;
}

}  // namespace sheetstyle

// --- The copies' rows -------------------------------------------------------------------------

ComparedFilesItemModel::ComparedFilesItemModel(CrossLocationModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model) {
    // No view is attached during construction, so the rows are built without the reset signals.
    rebuild();
    // The rows hold indices into the result's groups, so they must be rebuilt whenever the result
    // changes. The reset makes views drop the indexes they hold; old rows read against new groups
    // could point past the end.
    connect(&model, &CrossLocationModel::resultChanged, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    });
    connect(&model, &CrossLocationModel::selectionChanged, this, [this] {
        // Ticking one copy can change whether the others in its group may be ticked, so the whole
        // range is reported and not just one row. With no rows, the last index would be -1, hence
        // the check.
        if (!m_rows.empty()) emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
    });
}

// Flattens the groups: a header row with file -1, then one row per file. Groups of 2 and 3 files
// give 7 rows, with headers at rows 0 and 3 and files at 1 to 2 and 4 to 6. Without a result the
// list stays empty.
void ComparedFilesItemModel::rebuild() {
    m_rows.clear();
    if (!m_model.result()) return;
    const auto& groups = m_model.result()->scan.groups;
    for (int group = 0; group < static_cast<int>(groups.size()); ++group) {
        m_rows.push_back({group, -1});
        for (int file = 0; file < static_cast<int>(groups[group].files.size()); ++file) m_rows.push_back({group, file});
    }
}

int ComparedFilesItemModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: the rows belong to the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

// Searches row by row and returns the row in the flattened list, headers counted, or -1 when the
// path or the result is absent.
int ComparedFilesItemModel::rowOf(const std::string& path) const {
    if (!m_model.result()) return -1;
    const auto& groups = m_model.result()->scan.groups;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        // The test for a header must come first, since its file index of -1 can't be used on the
        // files.
        if (m_rows[row].file >= 0 && groups[m_rows[row].group].files[m_rows[row].file].path == path) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

QVariant ComparedFilesItemModel::data(const QModelIndex& index, int role) const {
    // The result is checked as well as the row, because the rows are rebuilt from a signal and
    // could briefly outlast the result they index.
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()) || !m_model.result()) return {};
    const Row& row = m_rows[index.row()];
    const auto& group = m_model.result()->scan.groups[row.group];
    if (row.file < 0) {
        switch (role) {
            case isHeaderRole: return true;
            // A group is titled after its first file, so this relies on a group having at least
            // one. Copies with other names show theirs in their own rows.
            case Qt::DisplayRole: return nameOf(group.files.front().path);
            case detailRole:
                return QObject::tr("%n copies · %1 each", nullptr, static_cast<int>(group.files.size())).arg(bytes(group.size));
            default: return {};
        }
    }
    const auto& file = group.files[row.file];
    const auto& selection = m_model.selection();
    const bool checked = selection.contains(file.path);
    const QString home = qs(m_model.app().home());
    const QString shortPath = qs(kestrune::PathUtilities::abbreviatingHome(file.path, m_model.app().home()));
    switch (role) {
        case isHeaderRole: return false;
        case Qt::DisplayRole: return shortPath;
        case pathRole: return qs(file.path);
        case detailRole:
            // An invalid value means there is no note. sizeHint tests for exactly that to choose
            // the row height, so returning an empty string here could make the row tall with
            // nothing in it.
            return m_model.isRemovable(file.path)
                       ? QVariant()
                       : QVariant(QObject::tr("Always kept: it’s in a protected folder or managed by an app"));
        case checkedRole: return checked;
        // A ticked copy can be unticked at any time. An unticked one is enabled only if the model
        // allows it, given the other files of the group and the current selection.
        case checkEnabledRole: return checked || m_model.canSelect(file, group.files, selection);
        case Qt::AccessibleTextRole:
            // The checkbox is painted and isn't a widget, so the row's accessible text has to say
            // what ticking does, with the file and its folder named apart.
            return QObject::tr("Move %1 in %2 to the Trash")
                .arg(nameOf(file.path),
                     qs(kestrune::PathUtilities::abbreviatingHome(kestrune::PathUtilities::parentPath(file.path),
                                                                  m_model.app().home())));
        case Qt::ToolTipRole: return plainToolTip(qs(file.path));
        default: return {};
    }
}

ComparedFileDelegate::ComparedFileDelegate(CrossLocationModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

// Used for both painting and hit testing, so the area that reacts is the box that is drawn. In a
// row whose top is at 100, the box starts at 100 + (30 - 16) / 2 = 107.
QRect ComparedFileDelegate::checkboxRect(const QRect& row) {
    return {row.left() + 10, row.top() + (rowHeight - 16) / 2, 16, 16};
}

// Must agree with paint, which draws a second line of text when there is a note. The height comes
// from the data alone, so the view can lay out rows before painting them.
QSize ComparedFileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(ComparedFilesItemModel::isHeaderRole).toBool()) return {option.rect.width(), headerHeight};
    return {option.rect.width(), index.data(ComparedFilesItemModel::detailRole).isNull() ? rowHeight : notedRowHeight};
}

// Draws a header or a file row. The painter is shared with the other rows, so its font and pen are
// saved at the start and restored on both ways out.
void ComparedFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    const QRect rect = option.rect;
    const QFont base = option.font;
    const QFont small = sheetstyle::caption(base);
    if (index.data(ComparedFilesItemModel::isHeaderRole).toBool()) {
        painter->fillRect(rect, option.palette.color(QPalette::AlternateBase));
        QFont bold = base;
        bold.setWeight(QFont::DemiBold);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString detail = index.data(ComparedFilesItemModel::detailRole).toString();
        const int detailWidth = QFontMetrics(base).horizontalAdvance(detail);
        // The detail keeps its full width and the name gives way. In a row 600 wide with a detail
        // of 150, the name may take 600 - 24 - 150 - 10 = 416; in a very narrow row it still gets
        // 40.
        const int nameRoom = std::max(40, rect.width() - 24 - detailWidth - 10);
        const QString shownName = QFontMetrics(bold).elidedText(name, Qt::ElideMiddle, nameRoom);
        painter->setFont(bold);
        painter->setPen(option.palette.color(QPalette::Text));
        // As wide as the shortened name and not the room it was given, so the detail follows right
        // after the name.
        const QRect nameRect(rect.left() + 10, rect.top(), QFontMetrics(bold).horizontalAdvance(shownName), rect.height());
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, shownName);
        painter->setFont(base);
        painter->setPen(sheetstyle::secondaryColor());
        painter->drawText(QRect(nameRect.right() + 10, rect.top(), detailWidth + 4, rect.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, detail);
        painter->restore();
        return;
    }

    const bool checked = index.data(ComparedFilesItemModel::checkedRole).toBool();
    const bool enabled = index.data(ComparedFilesItemModel::checkEnabledRole).toBool();
    QStyleOptionButton box;
    box.rect = checkboxRect(rect);
    box.state = (checked ? QStyle::State_On : QStyle::State_Off) | (enabled ? QStyle::State_Enabled : QStyle::State_None);
    if (option.state & QStyle::State_HasFocus) box.state |= QStyle::State_HasFocus;
    const QWidget* widget = option.widget;
    // The option may come without a widget, in which case the application's style draws the box.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    // The status at the trailing edge.
    const QString status = checked ? QObject::tr("Move to Trash") : QObject::tr("Keeping");
    const QColor statusColor = checked ? sheetstyle::removeColor() : sheetstyle::keepColor();
    const QIcon statusIcon = symbolIcon(checked ? QStringLiteral("trash") : QStringLiteral("checkmark.circle.fill"));
    const QRect statusRect(rect.right() - statusWidth, rect.top(), statusWidth - 8, rect.height());
    const int statusTextWidth = QFontMetrics(small).horizontalAdvance(status);
    const int iconSide = QFontMetrics(small).height();
    // The status is aligned right by working back from the edge. In a row from 0 to 639,
    // statusRect ends at 630; with text 70 wide and an icon of 12, the icon starts at 630 - 70 -
    // 12 - 4 = 544.
    const int statusLeft = statusRect.right() - statusTextWidth - iconSide - 4;
    statusIcon.paint(painter, QRect(statusLeft, rect.center().y() - iconSide / 2, iconSide, iconSide));
    painter->setFont(small);
    painter->setPen(statusColor);
    painter->drawText(QRect(statusLeft + iconSide + 4, rect.top(), statusTextWidth + 2, rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, status);

    // The short path, with the note under it when the copy always stays.
    const int textLeft = box.rect.right() + 10;
    // The path gets what is left between the checkbox and the status. With the box ending at 25
    // the text starts at 35, and a status starting at 544 leaves 544 - 12 - 35 = 497. Since the
    // status is measured first, a longer translation shortens the path and doesn't overlap it.
    const int textWidth = statusLeft - 12 - textLeft;
    const QString detail = index.data(ComparedFilesItemModel::detailRole).toString();
    const QString path =
        QFontMetrics(base).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textWidth);
    painter->setFont(base);
    painter->setPen(option.palette.color(QPalette::Text));
    if (detail.isEmpty()) {
        painter->drawText(QRect(textLeft, rect.top(), textWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          path);
    } else {
        const int line = QFontMetrics(base).height();
        // Centres the two lines as one block: in a row of 42 with lines of 16 and 14, the first
        // starts 6 below the top.
        const int top = rect.top() + (rect.height() - line - QFontMetrics(small).height()) / 2;
        // Not clipped to the lines' heights: they round the descent, and an
        // underscore in the small font falls just below it.
        painter->drawText(QRect(textLeft, top, textWidth, line), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                          path);
        painter->setFont(small);
        painter->setPen(sheetstyle::secondaryColor());
        painter->drawText(QRect(textLeft, top + line, textWidth, QFontMetrics(small).height()),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip,
                          QFontMetrics(small).elidedText(detail, Qt::ElideRight, textWidth));
    }
    painter->restore();
}

// Returning true tells the view that the event was used here. The toggle goes to the model by
// path, and the new tick is painted once its selectionChanged comes back through the item model.
bool ComparedFileDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (index.data(ComparedFilesItemModel::isHeaderRole).toBool()) return false;
    const bool enabled = index.data(ComparedFilesItemModel::checkEnabledRole).toBool();
    const std::string path = index.data(ComparedFilesItemModel::pathRole).toString().toStdString();
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press inside the box is claimed but changes nothing yet; the toggle waits for the
            // release. Both releases of a double-click count, so it ticks and unticks.
            return checkboxRect(option.rect).contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A release with another button or outside the box is left to the view.
            if (mouse->button() != Qt::LeftButton || !checkboxRect(option.rect).contains(mouse->position().toPoint())) {
                return false;
            }
            // On a disabled box the release is still used up, it just doesn't change the
            // selection.
            if (enabled) m_model.toggle(path);
            return true;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The keyboard toggles the current row wherever the pointer is; other keys go on to
            // the view for moving about.
            if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
            if (enabled) m_model.toggle(path);
            return true;
        }
        default: return false;
    }
}

// --- The sheet ----------------------------------------------------------------------------------

CompareLocationsSheet::CompareLocationsSheet(AppModel& app, CrossLocationModel& model, QWidget* parent)
    : QDialog(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("compareLocations"));
    setAccessibleName(tr("Compare Locations"));
    setWindowTitle(tr("Compare Locations"));
    setFixedSize(680, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = sheetstyle::label(tr("Compare Locations"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(sheetstyle::label(
        tr("Choose two or more folders or drives. Files with identical content are found across all of them. Only "
           "drives connected right now are compared; a drive that’s disconnected is never counted as holding a copy."),
        sheetstyle::secondaryColor()));
    column->addWidget(makeLocationsBlock());

    m_blocks = new QStackedWidget;
    // All three pages are built before a signal is connected or a refresh runs. The refresh
    // methods use their widgets without checking, and across pages: refreshLocations, for one,
    // sets the Compare button on the setup page.
    m_progressBlock = makeProgressBlock();
    m_setupBlock = makeSetupBlock();
    m_resultBlock = makeResultBlock();
    m_blocks->addWidget(m_progressBlock);
    m_blocks->addWidget(m_setupBlock);
    m_blocks->addWidget(m_resultBlock);
    column->addWidget(m_blocks, 1);

    connect(&m_model, &CrossLocationModel::locationsChanged, this, [this] {
        refreshLocations();
        refreshPicker();
    });
    // The kept location shows in two places, the badge in its row and the picker's current entry,
    // so both are redrawn.
    connect(&m_model, &CrossLocationModel::keepLocationChanged, this, [this] {
        refreshLocations();
        refreshPicker();
    });
    connect(&m_model, &CrossLocationModel::runningChanged, this, &CompareLocationsSheet::refreshBlocks);
    connect(&m_model, &CrossLocationModel::progressChanged, this, &CompareLocationsSheet::refreshProgress);
    // The page is chosen first and then filled. A result that has gone away also comes through
    // here, and refreshBlocks then returns to the setup page.
    connect(&m_model, &CrossLocationModel::resultChanged, this, [this] {
        refreshBlocks();
        refreshResult();
    });
    connect(&m_model, &CrossLocationModel::selectionChanged, this, &CompareLocationsSheet::refreshSelection);
    connect(&m_model, &CrossLocationModel::outcomeChanged, this, &CompareLocationsSheet::refreshOutcome);

    // The signals report only later changes, and the model may already hold locations, a result or
    // an outcome when the sheet is built, so each part is drawn once here.
    refreshLocations();
    refreshPicker();
    refreshBlocks();
    refreshProgress();
    refreshResult();
    refreshOutcome();
}

QString CompareLocationsSheet::shortPath(const std::string& path) const {
    return qs(kestrune::PathUtilities::abbreviatingHome(path, m_app.home()));
}

QWidget* CompareLocationsSheet::makeLocationsBlock() {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_locationList = new QListWidget;
    m_locationList->setObjectName(QStringLiteral("comparisonLocations"));
    m_locationList->setMinimumHeight(110);
    m_locationList->setMaximumHeight(150);
    // The rows act through their own remove buttons, so the list itself takes neither a selection
    // nor the keyboard focus.
    m_locationList->setSelectionMode(QAbstractItemView::NoSelection);
    m_locationList->setFocusPolicy(Qt::NoFocus);
    m_noLocations = sheetstyle::label(tr("No locations yet"), sheetstyle::secondaryColor(), false);
    m_noLocations->setAlignment(Qt::AlignCenter);
    // The layout sits on the list's viewport, which places the message over the empty list. It
    // isn't an item, so clearing the list leaves it in place; refreshLocations shows and hides it.
    auto* overlay = new QVBoxLayout(m_locationList->viewport());
    overlay->addWidget(m_noLocations, 0, Qt::AlignCenter);
    layout->addWidget(m_locationList);

    m_rejectedLines = new QVBoxLayout;
    m_rejectedLines->setSpacing(4);
    layout->addLayout(m_rejectedLines);

    auto* controls = new QHBoxLayout;
    m_add = new QPushButton(tr("Add Folder or Drive…"));
    m_add->setObjectName(QStringLiteral("addComparisonLocation"));
    // Push buttons in a dialog take the Return key when focused unless told not to. Turning that
    // off here and on the other buttons leaves Compare as the one default.
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this] { m_model.add(); });
    controls->addWidget(m_add);
    controls->addStretch(1);
    // The title and picker share a widget so they can be hidden together while there are fewer
    // than two locations.
    m_pickerRow = new QWidget;
    auto* pickerLayout = new QHBoxLayout(m_pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    auto* pickerTitle = sheetstyle::label(tr("When duplicates are found"), {}, false);
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("keepLocationPicker"));
    m_picker->setMaximumWidth(360);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Entries contain location names of any length. Sizing by a fixed number of characters keeps
    // the longest from widening the picker.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(20);
    m_picker->setMinimumWidth(300);
    pickerTitle->setBuddy(m_picker);
    m_picker->setAccessibleName(tr("When duplicates are found"));
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // refreshPicker doesn't write the choice back to the model.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_picker->itemData(index);
        // The entry for the oldest copy carries null data, which becomes nullopt: no location is
        // preferred.
        m_model.setKeepLocation(value.isNull() ? std::nullopt : std::optional(value.toString().toStdString()));
    });
    pickerLayout->addStretch(1);
    pickerLayout->addWidget(pickerTitle);
    pickerLayout->addWidget(m_picker);
    controls->addWidget(m_pickerRow, 10);
    layout->addLayout(controls);
    return block;
}

QWidget* CompareLocationsSheet::makeProgressBlock() {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addStretch(1);
    m_progressLabel = sheetstyle::label(QString(), {}, false);
    m_progressLabel->setAlignment(Qt::AlignCenter);
    m_progressBar = new QProgressBar;
    m_progressBar->setFixedWidth(360);
    // The bar counts in thousandths, so its own text would say little; the real counts go in the
    // label below it.
    m_progressBar->setTextVisible(false);
    m_progressValue = sheetstyle::label(QString(), sheetstyle::secondaryColor(), false);
    m_progressValue->setAlignment(Qt::AlignCenter);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    // This just asks the model to stop. The page changes when runningChanged arrives, not on the
    // click.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    layout->addWidget(m_progressLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_progressBar, 0, Qt::AlignHCenter);
    layout->addWidget(m_progressValue, 0, Qt::AlignHCenter);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return block;
}

QWidget* CompareLocationsSheet::makeSetupBlock() {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(tr("Close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_compare = new QPushButton(tr("Compare"));
    m_compare->setObjectName(QStringLiteral("runComparison"));
    // Return starts the comparison from this page, once refreshLocations has enabled the button
    // for two or more locations.
    m_compare->setDefault(true);
    connect(m_compare, &QPushButton::clicked, this, [this] { m_model.compare(); });
    row->addWidget(close);
    row->addWidget(m_compare);
    layout->addLayout(row);
    return block;
}

QWidget* CompareLocationsSheet::makeResultBlock() {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_unavailableLines = new QVBoxLayout;
    m_unavailableLines->setSpacing(4);
    layout->addLayout(m_unavailableLines);

    // This part and the view for no duplicates share the layout with equal stretch. refreshResult
    // shows one and hides the other, so the visible one takes the free space.
    m_groupsPart = new QWidget;
    auto* groups = new QVBoxLayout(m_groupsPart);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(10);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(24);
    const QColor primary = palette().color(QPalette::WindowText);
    // The figures here are placeholders; refreshResult and refreshSelection write the real ones.
    m_groupsMetric = new Metric(tr("Duplicate groups", nullptr, 0), QStringLiteral("0"), primary);
    m_removeMetric = new Metric(tr("To remove"), QStringLiteral("0"), primary);
    m_spaceMetric = new Metric(tr("Space (logical)"), bytes(0), primary);
    metrics->addWidget(m_groupsMetric);
    metrics->addWidget(m_removeMetric);
    metrics->addWidget(m_spaceMetric);
    metrics->addStretch(1);
    groups->addLayout(metrics);
    m_noKeptCopy = new QWidget;
    auto* noKept = new QHBoxLayout(m_noKeptCopy);
    noKept->setContentsMargins(0, 0, 0, 0);
    auto* infoIcon = new QLabel;
    infoIcon->setPixmap(symbolIcon(QStringLiteral("info.circle")).pixmap(16, 16));
    m_noKeptCopyText = sheetstyle::label(QString(), sheetstyle::secondaryColor());
    noKept->addWidget(infoIcon, 0, Qt::AlignTop);
    noKept->addWidget(m_noKeptCopyText, 1);
    groups->addWidget(m_noKeptCopy);
    auto* hint = sheetstyle::label(tr("Every copy is listed. Ticked copies move to the Trash; unticked copies stay. To "
                                      "keep a different copy, untick it, then tick the one you no longer need."),
                                   sheetstyle::secondaryColor());
    hint->setFont(sheetstyle::caption(hint->font()));
    groups->addWidget(hint);
    m_files = new QListView;
    m_files->setObjectName(QStringLiteral("comparedFiles"));
    m_files->setAccessibleName(tr("Compared files"));
    // The view takes ownership of neither its model nor its delegate, so both are given the view
    // as parent and go away with it.
    m_fileRows = new ComparedFilesItemModel(m_model, m_files);
    m_files->setModel(m_fileRows);
    m_files->setItemDelegate(new ComparedFileDelegate(m_model, m_files));
    // This is the view's current row, which the keyboard acts on. The copies ticked for the Trash
    // are a separate selection, held by CrossLocationModel.
    m_files->setSelectionMode(QAbstractItemView::SingleSelection);
    // No editor opens on a row. The delegate's editorEvent still receives clicks and keys, and
    // that is what drives the checkboxes.
    m_files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate shortens its text to the row's width, so there is nothing to scroll to
    // sideways.
    m_files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    groups->addWidget(m_files, 1);
    layout->addWidget(m_groupsPart, 1);

    m_noDuplicates = sheetstyle::contentUnavailableView(QStringLiteral("checkmark.seal"), tr("No Duplicates Found"),
                                                        QString());
    m_noDuplicatesText = m_noDuplicates->findChild<QLabel*>(QStringLiteral("contentUnavailableDescription"));
    layout->addWidget(m_noDuplicates, 1);

    m_outcome = new QWidget;
    m_outcome->setObjectName(QStringLiteral("comparedOutcome"));
    m_outcomeLines = new QVBoxLayout(m_outcome);
    m_outcomeLines->setContentsMargins(0, 0, 0, 0);
    m_outcomeLines->setSpacing(4);
    layout->addWidget(m_outcome);

    auto* actions = new QHBoxLayout;
    m_compareAgain = new QPushButton(tr("Compare Again"));
    m_compareAgain->setAutoDefault(false);
    connect(m_compareAgain, &QPushButton::clicked, this, [this] { m_model.compare(); });
    auto* close = new QPushButton(tr("Close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    m_review = new QPushButton(tr("Review && Move to Trash…"));
    m_review->setObjectName(QStringLiteral("trashComparedDuplicates"));
    m_review->setAutoDefault(false);
    connect(m_review, &QPushButton::clicked, this, &CompareLocationsSheet::askToConfirm);
    actions->addWidget(m_compareAgain);
    actions->addStretch(1);
    actions->addWidget(close);
    actions->addWidget(m_review);
    layout->addLayout(actions);
    return block;
}

// Rebuilds the rows from the model instead of updating them, so the badge, order and enabled
// buttons can't drift from its state. It also runs when a comparison starts or ends, because the
// controls are locked during one.
void CompareLocationsSheet::refreshLocations() {
    m_locationList->clear();
    const bool running = m_model.isRunning();
    for (const auto& location : m_model.locations()) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 4, 8, 4);
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(QStringLiteral("folder")).pixmap(18, 18));
        layout->addWidget(icon);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(sheetstyle::label(nameOf(location.path), {}, false));
        auto* path = sheetstyle::label(QString(), sheetstyle::secondaryColor(), false);
        path->setFont(sheetstyle::caption(path->font()));
        // The label is created empty so that its smaller font can be set first, as the text must
        // be measured in the font it is drawn in. The full path stays available in the tooltip.
        path->setText(QFontMetrics(path->font()).elidedText(shortPath(location.path), Qt::ElideMiddle, 430));
        path->setToolTip(plainToolTip(qs(location.path)));
        text->addWidget(path);
        layout->addLayout(text, 1);
        // Without a preferred location the optional is empty and equals no path, so no row gets
        // the badge.
        if (m_model.keepLocation() == location.path) {
            QFont font = sheetstyle::caption(row->font());
            auto* keep = sheetstyle::symbolLabel(QStringLiteral("checkmark.circle.fill"), tr("Keep here"),
                                                 sheetstyle::keepColor(), font);
            keep->setObjectName(QStringLiteral("keepHere"));
            layout->addWidget(keep);
        }
        auto* remove = new QToolButton;
        remove->setIcon(symbolIcon(QStringLiteral("minus.circle")));
        remove->setAutoRaise(true);
        remove->setAccessibleName(tr("Remove %1").arg(nameOf(location.path)));
        remove->setToolTip(plainToolTip(remove->accessibleName()));
        remove->setEnabled(!running);
        // The location is captured by value, because the loop's reference is long gone when the
        // button is clicked.
        connect(remove, &QToolButton::clicked, this, [this, location] { m_model.remove(location); });
        layout->addWidget(remove);
        auto* item = new QListWidgetItem(m_locationList);
        item->setData(Qt::UserRole, qs(location.path));
        // The list takes a row's height from the item and not from the widget placed in it, so the
        // hint is copied over.
        item->setSizeHint(row->sizeHint());
        // The list takes ownership of the row, so the next clear removes it along with its item.
        m_locationList->setItemWidget(item, row);
    }
    m_noLocations->setVisible(m_model.locations().empty());

    clearLayout(m_rejectedLines);
    for (const auto& rejected : m_model.rejected()) {
        const QString text = tr("“%1” wasn’t added. ").arg(nameOf(rejected.path)) + qs(rejected.reason.message());
        auto* line = sheetstyle::symbolLabel(QStringLiteral("exclamationmark.triangle"), text,
                                             sheetstyle::warningColor(), sheetstyle::caption(font()));
        line->setObjectName(QStringLiteral("rejectedLocation"));
        m_rejectedLines->addWidget(line);
    }
    m_add->setEnabled(!running);
    // With fewer than two locations there is nothing to choose between and nothing to compare, so
    // the picker is hidden and Compare disabled.
    m_pickerRow->setVisible(m_model.locations().size() >= 2);
    m_picker->setEnabled(!running);
    m_compare->setEnabled(m_model.locations().size() >= 2);
}

// Refills the picker and selects the entry that matches the model. With locations A and B and B
// kept, the entries are 0 for the oldest copy, 1 for A and 2 for B, so 2 is selected.
void CompareLocationsSheet::refreshPicker() {
    // Clearing and refilling changes the current index several times; the blocker keeps those
    // steps from being signalled.
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    m_picker->addItem(tr("Keep the oldest copy"), QVariant());
    // Starts at -1 when a location is kept, so if it isn't in the list the picker shows no choice
    // instead of wrongly claiming the oldest copy is kept.
    int current = m_model.keepLocation() ? -1 : 0;
    for (const auto& location : m_model.locations()) {
        m_picker->addItem(tr("Keep copies here; remove matching copies elsewhere: ") + nameOf(location.path),
                          qs(location.path));
        if (m_model.keepLocation() == location.path) current = m_picker->count() - 1;
    }
    m_picker->setCurrentIndex(current);
    m_picker->setToolTip(plainToolTip(m_picker->currentText()));
}

void CompareLocationsSheet::refreshBlocks() {
    // Running is tested before the result, so comparing again shows progress even if an earlier
    // result is still held.
    if (m_model.isRunning()) {
        m_blocks->setCurrentWidget(m_progressBlock);
    } else if (!m_model.result()) {
        m_blocks->setCurrentWidget(m_setupBlock);
    } else {
        m_blocks->setCurrentWidget(m_resultBlock);
    }
    // Starting or ending a run also changes which controls are enabled, what the progress shows
    // and whether review is possible, so these are redrawn with the page.
    refreshLocations();
    refreshProgress();
    refreshSelection();
}

void CompareLocationsSheet::refreshProgress() {
    const auto& progress = m_model.progress();
    // Until a total is known there is nothing to divide by, so a missing progress or a total below
    // 1 shows a busy bar without counts.
    if (!progress || progress->total < 1) {
        m_progressLabel->setText(tr("Scanning locations…"));
        m_progressBar->setRange(0, 0);  // indeterminate
        m_progressValue->hide();
        return;
    }
    m_progressLabel->setText(stageText(progress->stage));
    // The bar counts in thousandths so totals beyond int stay exact enough.
    m_progressBar->setRange(0, 1000);
    // With 3,000,000,000 of 12,000,000,000 processed the fraction is 0.25 and the bar stands at
    // 250.
    m_progressBar->setValue(static_cast<int>(1000 * kestrune::ByteFormat::fraction(progress->processed, progress->total)));
    m_progressValue->setText(tr("%1 of %2").arg(grouped(progress->processed), grouped(progress->total)));
    // Needed because the branch above hides the label, and a scan usually passes through there
    // before it has a total.
    m_progressValue->show();
}

void CompareLocationsSheet::refreshResult() {
    // Cleared before the check for a result, so warnings from an earlier comparison don't linger
    // when there is none.
    clearLayout(m_unavailableLines);
    const auto& result = m_model.result();
    if (!result) return;
    for (const std::string& path : result->unavailableLocations) {
        auto* line = sheetstyle::symbolLabel(
            QStringLiteral("externaldrive.badge.exclamationmark"),
            tr("“%1” couldn’t be read, so it isn’t part of these results.").arg(nameOf(path)),
            sheetstyle::warningColor(), font());
        line->setObjectName(QStringLiteral("unavailableLocation"));
        m_unavailableLines->addWidget(line);
    }
    // A result without groups is still a result: the page stays and says how many files were
    // checked.
    const bool hasGroups = !result->scan.groups.empty();
    m_groupsPart->setVisible(hasGroups);
    m_noDuplicates->setVisible(!hasGroups);
    const auto groups = static_cast<std::int64_t>(result->scan.groups.size());
    m_groupsMetric->setValue(grouped(groups));
    // The label names its figure, so it takes the figure's number: "1 Duplicate group".
    m_groupsMetric->setLabel(tr("Duplicate groups", nullptr, static_cast<int>(std::min<std::int64_t>(groups, INT_MAX))));
    m_noDuplicatesText->setText(
        tr("Checked %Ln files. No byte-identical copies were found across these locations.", nullptr,
           static_cast<int>(result->scan.candidatesConsidered)));
    refreshSelection();
}

// Recomputes what depends on the ticked copies: their number, the sum of their sizes, the note on
// groups without a kept copy, and the review button.
void CompareLocationsSheet::refreshSelection() {
    const auto files = m_model.selectedFiles();
    m_removeMetric->setValue(grouped(static_cast<std::int64_t>(files.size())));
    std::int64_t total = 0;
    for (const auto& file : files) total += file.size;
    m_spaceMetric->setValue(bytes(total));
    // The plan is asked for only when there is a result. The conditional yields a temporary
    // vector, which the const reference keeps alive to the end of the method.
    const auto& withoutKept = m_model.result() ? m_model.plan().groupsWithoutKeptCopy : std::vector<std::string>{};
    m_noKeptCopy->setVisible(!withoutKept.empty());
    m_noKeptCopyText->setText(tr("%Ln groups have no copy in the location you’re keeping. They’re left alone, so a "
                                 "verified copy always stays.",
                                 nullptr, static_cast<int>(withoutKept.size())));
    // Disabled during a removal as well, so a second one can't be started from this button while
    // the first is under way.
    m_review->setEnabled(!files.empty() && !m_model.isTrashing());
}

// Shows what the last removal did, or hides the whole part when there was none. The old lines go
// first, so outcomes don't pile up.
void CompareLocationsSheet::refreshOutcome() {
    clearLayout(m_outcomeLines);
    const auto& outcome = m_model.lastOutcome();
    m_outcome->setVisible(outcome.has_value());
    if (!outcome) return;
    const QFont callout = font();
    const QFont small = sheetstyle::caption(font());
    auto* moved = sheetstyle::label(tr("Moved %Ln files to the Trash.", nullptr, static_cast<int>(outcome->trashed.size())),
                                    sheetstyle::secondaryColor());
    m_outcomeLines->addWidget(moved);
    QFont heading = callout;
    heading.setWeight(QFont::DemiBold);
    // A stop takes precedence: its reason is shown and any skipped files are left out. They are
    // listed only when the removal ran to its end.
    if (outcome->stoppedReason) {
        m_outcomeLines->addWidget(sheetstyle::symbolLabel(QStringLiteral("exclamationmark.octagon"),
                                                          tr("Stopped Removing Duplicates"),
                                                          sheetstyle::removeColor(), heading));
        auto* reason = sheetstyle::label(qs(*outcome->stoppedReason));
        reason->setFont(small);
        m_outcomeLines->addWidget(reason);
        auto* advice = sheetstyle::label(tr("The files that weren’t removed are still where they were. Reconnect the "
                                            "drive and compare again."),
                                         sheetstyle::secondaryColor());
        advice->setFont(small);
        m_outcomeLines->addWidget(advice);
    } else if (!outcome->skipped.empty()) {
        m_outcomeLines->addWidget(sheetstyle::symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                                          tr("Some Duplicates Were Skipped"),
                                                          sheetstyle::warningColor(), heading));
        constexpr std::size_t shownSkips = 4;
        // At most four are listed, to leave room for the results above: of seven skipped files,
        // the first four appear.
        for (std::size_t index = 0; index < outcome->skipped.size() && index < shownSkips; ++index) {
            const auto& skipped = outcome->skipped[index];
            auto* line = sheetstyle::label(QStringLiteral("• ") + nameOf(skipped.path) + QStringLiteral(": ") +
                                           qs(skipped.reason));
            line->setFont(small);
            line->setObjectName(QStringLiteral("skippedCopy"));
            // At most two lines.
            line->setMaximumHeight(2 * QFontMetrics(small).lineSpacing() + 2);
            m_outcomeLines->addWidget(line);
        }
    }
}

// Asks before anything moves. The box is built on first use and kept as a child of the sheet;
// later calls change just the number in its text.
void CompareLocationsSheet::askToConfirm() {
    const auto count = m_model.selectedFiles().size();
    // With nothing ticked there is nothing to confirm, whatever state the button was in.
    if (count == 0) return;
    if (!m_confirmation) {
        m_confirmation = new QMessageBox(this);
        m_confirmation->setObjectName(QStringLiteral("compareLocationsConfirmation"));
        m_confirmation->setIcon(QMessageBox::Warning);
        m_confirmation->setTextFormat(Qt::PlainText);
        m_confirmation->setInformativeText(
            tr("A verified copy of every file stays where you chose to keep it. Each file is re-checked right before "
               "it’s moved, and removal stops if the copy being kept or its drive can’t be verified. Everything can "
               "be restored from the Trash."));
        auto* move = m_confirmation->addButton(tr("Move to Trash"), QMessageBox::DestructiveRole);
        move->setObjectName(QStringLiteral("confirmComparedTrash"));
        auto* cancel = m_confirmation->addButton(QMessageBox::Cancel);
        // Return answers with Cancel: moving files away takes a deliberate click.
        m_confirmation->setDefaultButton(cancel);
        m_confirmation->setEscapeButton(cancel);
        // The captured button stays valid because it belongs to the box, which is reused and lives
        // as long as the sheet. Any other answer changes nothing.
        connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, move](QAbstractButton* button) {
            if (button == move) confirmRemoval();
        });
    }
    m_confirmation->setText(tr("Move %Ln Duplicates to the Trash?", nullptr, static_cast<int>(count)));
    // Returns at once and doesn't wait for an answer; that arrives through buttonClicked.
    m_confirmation->open();
}

// The box is hidden and not deleted, so it can be opened again. What was moved isn't read here:
// the sheet learns of it through the model's signals.
void CompareLocationsSheet::confirmRemoval() {
    if (m_confirmation) m_confirmation->hide();
    m_model.trash();
}

// The model is reopened before the sheet exists, because the constructor draws from the model's
// state. Each call makes a new sheet that deletes itself on closing; the sheet keeps a reference
// to the model, which must outlive it.
void presentCompareLocationsSheet(AppModel& app, CrossLocationModel& model, QWidget* parent) {
    model.reopen();
    auto* sheet = new CompareLocationsSheet(app, model, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// Collects label texts only, so button captions and the painted file rows aren't among them.
QStringList CompareLocationsSheet::visibleTexts() const {
    QStringList texts;
    for (const QLabel* label : findChildren<QLabel*>()) {
        // Asks whether the label would show if the sheet did, so it works before the sheet is on
        // screen and still leaves out hidden pages and parts.
        if (label->isVisibleTo(this) && !label->text().isEmpty()) texts << label->text();
    }
    return texts;
}

}  // namespace stellwick
