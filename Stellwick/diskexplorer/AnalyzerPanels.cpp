/*
 * Builds the panels that show and steer the explorer's state: the clickable path, the details of
 * the selection, two notice strips, and the basket bar with its pop-up list. Constructors lay out
 * the widgets and connect signals but fill in no data, so a panel needs a first refresh. From then
 * on the model's signals lead to refresh, which rereads the model, and clicks go back as calls to
 * the model, the host or a trash callback. The live scan strip has no model and only shows a fixed
 * text. Thumbnails are made in the background and applied only if their entry is still the one
 * shown.
 */
#include "Stellwick/diskexplorer/AnalyzerPanels.hpp"

#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QTextDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"
#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/Thumbnail.hpp"

namespace stellwick {

namespace {

QString secondaryStyle() { return QStringLiteral("color: palette(placeholder-text);"); }

QString dateText(double seconds) { return fileDateText(seconds); }

// The flags and places worth a word under an entry's facts, joined by " · ".
QString noteText(const DiskExplorerHost& host, const kestrune::ScanEntry& entry, const std::string& path) {
    using F = kestrune::ScanEntryFlags;
    // The conditions are independent, so several notes can stand side by side. With none the
    // result is empty, and the caller then leaves out the whole row.
    QStringList parts;
    if (entry.flags.contains(F::unreadable)) parts << QObject::tr("Not readable — size incomplete");
    if (entry.flags.contains(F::dataless)) parts << QObject::tr("Cloud-only placeholder (uses no local space)");
    if (entry.flags.contains(F::hardLink)) parts << QObject::tr("Has %n hard links", nullptr, static_cast<int>(entry.linkCount));
    if (entry.flags.contains(F::symlink)) parts << QObject::tr("Symbolic link (not followed)");
    if (entry.flags.contains(F::otherDevice)) parts << QObject::tr("Another volume is mounted here (not scanned)");
    if (entry.flags.contains(F::excluded)) parts << QObject::tr("Excluded from scanning");
    if (const QString provider = host.cloudProvider(path); !provider.isEmpty()) parts << QObject::tr("In %1").arg(provider);
    if (const QString reason = host.protectionReason(path); !reason.isEmpty()) {
        parts << QObject::tr("Protected: %1").arg(reason);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace

// MARK: breadcrumbs

BreadcrumbBar::BreadcrumbBar(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent)
    : QWidget(parent), m_host(host), m_model(model) {
    setObjectName(QStringLiteral("breadcrumbs"));
    setAccessibleName(tr("Path"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(2);
    auto* crumbHolder = new QWidget;
    m_crumbs = new QHBoxLayout(crumbHolder);
    m_crumbs->setContentsMargins(0, 0, 0, 0);
    m_crumbs->setSpacing(2);
    // Lets a deep path be longer than the bar without forcing the window wider. Both scroll bars
    // are off, as they would take up the small fixed height.
    auto* scroll = new QScrollArea;
    scroll->setWidget(crumbHolder);
    // The holder has to grow and shrink with the crumbs, which are replaced on each refresh.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(26);
    row->addWidget(scroll, 1);
    row->addSpacing(12);
    m_size = new QLabel;
    m_size->setTextFormat(Qt::PlainText);
    m_size->setStyleSheet(secondaryStyle());
    row->addWidget(m_size);
    connect(&m_model, &AnalyzerModel::focusChanged, this, &BreadcrumbBar::refresh);
}

void BreadcrumbBar::refresh() {
    // Keeps a share in the tree whose indices the crumbs carry.
    m_tree = m_model.tree();
    // takeAt hands the item over but leaves its widget alive, so both are deleted. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_crumbs->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_tree) return;
    const std::vector<std::int32_t> crumbs = m_model.breadcrumbs();
    for (std::size_t position = 0; position < crumbs.size(); ++position) {
        const std::int32_t index = crumbs[position];
        // A separator goes before each crumb but the first: three folders get two.
        if (position > 0) {
            auto* chevron = new QLabel(QStringLiteral("›"));
            chevron->setStyleSheet(secondaryStyle());
            m_crumbs->addWidget(chevron);
        }
        QString title = entryName(*m_tree, index);
        // An entry with an empty name would leave a blank button.
        if (title.isEmpty()) title = QStringLiteral("/");
        auto* crumb = new QToolButton;
        crumb->setText(escapedMnemonic(title));  // "R&D" is not a shortcut mark
        crumb->setAutoRaise(true);
        crumb->setObjectName(QStringLiteral("crumb"));
        // The breadcrumb chain ends with the focused folder itself; this marks it apart from its
        // ancestors.
        if (index == m_model.focusIndex()) {
            crumb->setStyleSheet(QStringLiteral(
                "QToolButton { background: rgba(38, 110, 230, 38); border-radius: 10px; padding: 3px 6px; }"));
        } else {
            crumb->setStyleSheet(QStringLiteral("QToolButton { padding: 3px 6px; }"));
        }
        // The index is captured by value and counts in the tree these crumbs were built from. The
        // click is recorded in the history, so Back returns from it.
        connect(crumb, &QToolButton::clicked, this, [this, index] { m_model.navigate(index, std::nullopt, true); });
        m_crumbs->addWidget(crumb);
    }
    // Added last to keep the crumbs to the left. It is taken out with them on the next refresh.
    m_crumbs->addStretch(1);
    const kestrune::ScanEntry& focused = m_tree->entry(m_model.focusIndex());
    // Only one of the two sizes is shown, and the words "on disk" tell which.
    m_size->setText(m_host.useAllocatedSize() ? tr("%1 on disk").arg(byteText(focused.allocatedSize))
                                              : byteText(focused.logicalSize));
}

// MARK: selection detail

SelectionDetail::SelectionDetail(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent)
    : QWidget(parent), m_host(host), m_model(model) {
    setObjectName(QStringLiteral("selectionDetail"));
    // The starting height for buttons beside the texts; arrange switches it when they move below.
    setFixedHeight(besideHeight);
    m_work = std::make_unique<BackgroundWork>(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(16);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("selectionPreview"));
    m_preview->setFixedSize(72, 72);
    m_preview->setAlignment(Qt::AlignCenter);
    row->addWidget(m_preview, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("selectionTitle"));
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_subtitle = new QLabel;
    m_subtitle->setObjectName(QStringLiteral("selectionSubtitle"));
    // A name or a path is never markup: "<b>x</b>.txt" shows as written.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setStyleSheet(secondaryStyle());
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_facts = new QLabel;
    m_facts->setTextFormat(Qt::RichText);
    // A narrow panel wraps a long value inside its cell rather than cutting it.
    m_facts->setWordWrap(true);
    // The texts give way to the buttons: they are cut, never push them out.
    for (QLabel* label : {m_title, m_subtitle, m_facts}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
    }
    // The labels' width changes with the preview and the buttons, not only with the panel's.
    m_title->installEventFilter(this);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // The panel's height is fixed: facts that need more (a long note in a
    // narrow pane) scroll instead of running past its edge.
    auto* factsArea = new QScrollArea;
    factsArea->setObjectName(QStringLiteral("selectionFacts"));
    factsArea->setFrameShape(QFrame::NoFrame);
    factsArea->setWidgetResizable(true);
    factsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the panel's own background show through behind the facts.
    factsArea->viewport()->setAutoFillBackground(false);
    m_facts->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    factsArea->setWidget(m_facts);
    column->addWidget(factsArea, 1);
    row->addLayout(column, 1);
    m_column = column;
    m_row = row;
    m_buttons = new QWidget;
    m_buttons->setObjectName(QStringLiteral("selectionButtons"));
    m_buttonLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_buttons);
    m_buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_reveal = new QPushButton(tr("Reveal in File Manager"));
    m_quickLook = new QPushButton(tr("Preview"));
    m_trash = new QPushButton(tr("Move to Trash…"));
    m_trash->setObjectName(QStringLiteral("selectionTrash"));
    // A shortcut belongs to its button, so it does nothing while refresh has the button disabled
    // or hidden.
    m_trash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    m_buttonLayout->addWidget(m_reveal);
    m_buttonLayout->addWidget(m_quickLook);
    m_buttonLayout->addWidget(m_trash);
    m_buttonLayout->addStretch(1);
    row->addWidget(m_buttons);
    // The paths are read at the time of the click, so the buttons act on what the last refresh
    // gathered.
    connect(m_reveal, &QPushButton::clicked, this, [this] { m_host.revealInFileManager(m_paths); });
    connect(m_trash, &QPushButton::clicked, this, [this] {
        if (m_onTrash && !m_paths.empty()) m_onTrash(m_paths);
    });
    connect(m_quickLook, &QPushButton::clicked, this, [this] {
        if (m_tree && m_paths.size() == 1) {
            // The panel keeps paths while the model wants an index, so the path is looked up in
            // the tree of the last refresh.
            if (const auto index = m_tree->index(m_paths[0])) m_model.quickLookEntry(*index);
        }
    });
    connect(&m_model, &AnalyzerModel::selectionChanged, this, &SelectionDetail::refresh);
    // With nothing selected the panel describes the focused folder, so a move of the focus must
    // refresh it too.
    connect(&m_model, &AnalyzerModel::focusChanged, this, &SelectionDetail::refresh);
}

SelectionDetail::~SelectionDetail() = default;

void SelectionDetail::refresh() {
    m_tree = m_model.tree();
    m_paths.clear();
    // Emptying this makes a thumbnail still being made for the former entry count as outdated when
    // it arrives.
    m_thumbnailPath.clear();
    if (!m_tree) return;
    const std::set<std::int32_t>& selection = m_model.selection();
    if (selection.size() >= 2) {
        // Entries inside a selected folder are left out, so sizes are not added twice and the
        // trash gets only the outermost paths.
        const std::vector<std::int32_t> top = m_model.selectedPaths(selection);
        std::int64_t total = 0;
        bool protectedPath = false;
        for (const std::int32_t index : top) {
            m_paths.push_back(m_tree->path(index));
            total += m_model.sizeOf(m_tree->entry(index));
            // The root counts as protected, and a single protected path disables the trash button
            // for the whole selection.
            protectedPath = protectedPath || index == 0 || m_host.isProtected(m_paths.back());
        }
        // Counts the outermost entries only: a folder selected together with two of its own files
        // is one item.
        m_fullTitle = tr("%n items selected", nullptr, static_cast<int>(top.size()));
        m_fullSubtitle = tr("%1 in total").arg(byteText(total));
        elideTexts();
        // Must be empty before arrange runs, which measures this label's text to place the
        // buttons.
        m_facts->clear();
        m_quickLook->hide();
        m_showsOneEntry = false;
        // Placed before arrange, which gives the preview room only while it is visible.
        placePreview();
        arrange();
        m_trash->setEnabled(!protectedPath);
        m_trash->setVisible(!anyInTrash(m_host, m_paths));
        return;
    }
    // An empty selection means the focused folder. A selected index that does not fit the tree
    // falls back to it as well.
    std::int32_t index = selection.empty() ? m_model.focusIndex() : *selection.begin();
    if (index < 0 || index >= m_tree->entryCount()) index = m_model.focusIndex();
    const kestrune::ScanEntry& entry = m_tree->entry(index);
    const std::string path = m_tree->path(index);
    m_paths = {path};
    // The root is titled with its full path, other entries with their name.
    m_fullTitle = index == 0 ? singleLineName(QString::fromStdString(m_tree->rootPath())) : entryName(*m_tree, index);
    m_fullSubtitle = singleLineName(QString::fromStdString(path));
    elideTexts();
    QString facts = QStringLiteral("<table cellspacing='1'>");
    // Values stay on one line; only a long note may wrap.
    auto addRow = [&facts](const QString& label, const QString& value, const QString& color = {}) {
        // The label shows rich text, so label and value are escaped. All three arguments go in
        // with one call, so a "%1" inside a value is not taken for a placeholder. Passing a color
        // also drops the no-wrap style, which is how the note alone may wrap.
        facts += QStringLiteral("<tr><td style='color: palette(placeholder-text); padding-right: 14px; "
                                "white-space: nowrap'>%1</td><td style='%3'>%2</td></tr>")
                     .arg(label.toHtmlEscaped(), value.toHtmlEscaped(),
                          color.isEmpty() ? QStringLiteral("white-space: nowrap") : QStringLiteral("color: %1").arg(color));
    };
    // A folder that could not be listed has no size or contents anyone knows; the note says why.
    const bool unknown = entry.flags.contains(kestrune::ScanEntryFlags::unreadable);
    addRow(tr("Size"),
           unknown ? QStringLiteral("—")
                   : tr("%1 logical · %2 on disk").arg(byteText(entry.logicalSize), byteText(entry.allocatedSize)));
    if (entry.isDirectory()) {
        addRow(tr("Contains"),
               unknown ? QStringLiteral("—")
                       : tr("%Ln files", nullptr, entry.fileCount) + QStringLiteral(", ") +
                             tr("%Ln folders", nullptr, entry.directoryCount));
    }
    addRow(tr("Modified"), dateText(entry.modified));
    addRow(tr("Created"), dateText(entry.created));
    const QString note = noteText(m_host, entry, path);
    if (!note.isEmpty()) addRow(tr("Note"), note, QStringLiteral("#d97706"));
    facts += QStringLiteral("</table>");
    // Set before arrange is called below, because factsWidth reads the text back from the label.
    m_facts->setText(facts);
    // Undoes the hiding done for a multiple selection. The button is only enabled for entries that
    // cannot be browsed as folders, the same rule quickLookEntry applies.
    m_quickLook->show();
    m_quickLook->setEnabled(!entry.isBrowsableFolder());

    // The icon at once; a thumbnail replaces it when one can be made.
    m_showsOneEntry = true;
    placePreview();
    arrange();
    m_preview->setPixmap(QFileIconProvider()
                             .icon(entry.isDirectory() ? QFileIconProvider::Folder : QFileIconProvider::File)
                             .pixmap(48, 48));
    // A cloud-only placeholder has no local content to draw a picture from, so it keeps the plain
    // icon.
    if (!entry.isBrowsableFolder() && !entry.flags.contains(kestrune::ScanEntryFlags::dataless)) {
        // Set before the work starts, since the callback compares its own path with this one.
        m_thumbnailPath = path;
        const QSize size = QSize(192, 192) * devicePixelRatioF();
        // The job gets copies of the path and the size and touches no widget; the label changes
        // only in the second function.
        m_work->run([path, size](std::stop_token) { return thumbnailImage(path, size); },
                    [this, path](std::optional<QImage> image) {
                        if (path != m_thumbnailPath || !image) return;  // another entry is shown now
                        // Scaled in device pixels: at a ratio of 2 the 72-point square takes up to
                        // 144 pixels. The ratio set next makes the label draw them at 72 points,
                        // sharp and not twice as large.
                        QPixmap picture = QPixmap::fromImage(*image).scaled(
                            QSize(72, 72) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                        picture.setDevicePixelRatio(devicePixelRatioF());
                        m_preview->setPixmap(picture);
                    });
    }
    // The root of the scan cannot be moved to the trash, whatever the host says about its path.
    m_trash->setEnabled(index != 0 && !m_host.isProtected(path));
    // Entries that already lie in the trash are not offered the move again.
    m_trash->setVisible(!anyInTrash(m_host, m_paths));
}

void SelectionDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The order matters: the preview's visibility decides the room arrange works with, and the
    // place of the buttons decides the width left for the texts.
    placePreview();
    arrange();
    elideTexts();
}

int SelectionDetail::factsWidth() const {
    // Measured in a separate document because the label wraps, so its own hint does not tell how
    // wide the unwrapped rows are. The font must be the label's, or the result would not match
    // what is drawn.
    QTextDocument document;
    document.setDefaultFont(m_facts->font());
    document.setDocumentMargin(0);
    document.setHtml(m_facts->text());
    // Rounded up, so that a fraction of a pixel does not pass as fitting.
    return static_cast<int>(std::ceil(document.idealWidth()));
}

// The buttons stand beside the texts where the facts still fit on one line
// each; in a narrower pane they line up under the facts, which then get the
// whole width.
void SelectionDetail::arrange() {
    const QMargins margins = m_row->contentsMargins();
    // With a width of 600, the margins leave 576 and a visible preview of 72 plus spacing 16
    // leaves 488. Buttons 160 wide with their spacing leave 312, so facts 340 wide send the
    // buttons below.
    int room = width() - margins.left() - margins.right();
    if (m_preview->isVisible()) room -= m_preview->width() + m_row->spacing();
    int buttonsWidth = 0;
    for (const QPushButton* button : {m_reveal, m_quickLook, m_trash}) {
        // The buttons are stacked when beside the texts, so the widest one counts. Hidden ones are
        // measured too, which keeps the layout from jumping when the trash button comes and goes.
        buttonsWidth = std::max(buttonsWidth, button->sizeHint().width());
    }
    const bool under = factsWidth() > room - buttonsWidth - m_row->spacing();
    if (under == m_buttonsUnder) return;
    // Stored before the height changes below: that resize can call arrange again through
    // resizeEvent, and the comparison above then ends it.
    m_buttonsUnder = under;
    if (under) {
        // The button block is taken out of one layout before it joins the other, and its direction
        // turns to suit: a row below the facts, a column beside them.
        m_row->removeWidget(m_buttons);
        m_buttonLayout->setDirection(QBoxLayout::LeftToRight);
        m_column->addWidget(m_buttons);
    } else {
        m_column->removeWidget(m_buttons);
        m_buttonLayout->setDirection(QBoxLayout::TopToBottom);
        m_row->addWidget(m_buttons);
    }
    setFixedHeight(under ? underHeight : besideHeight);
}

bool SelectionDetail::eventFilter(QObject* watched, QEvent* event) {
    // Only looks at the event; the label still handles it.
    if (watched == m_title && event->type() == QEvent::Resize) elideTexts();
    return QWidget::eventFilter(watched, event);
}

// In a narrow chart pane the facts need the preview's room: beside the preview they would be
// wrapped past the panel's fixed height.
void SelectionDetail::placePreview() {
    constexpr int narrowestWithPreview = 440;
    // Two conditions hide the picture: several entries selected, or a panel narrower than 440.
    m_preview->setVisible(m_showsOneEntry && width() >= narrowestWithPreview);
}

void SelectionDetail::elideTexts() {
    // The title's width serves both labels, as they stand in the same column.
    const int width = std::max(0, m_title->width());
    // Cut from the stored full text and not from what the label shows, so the missing part returns
    // when the panel widens. The tooltip carries the whole text in the meantime.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, width));
    m_title->setToolTip(plainToolTip(m_fullTitle));
    // A path keeps its start and its end.
    m_subtitle->setText(m_subtitle->fontMetrics().elidedText(m_fullSubtitle, Qt::ElideMiddle, width));
    m_subtitle->setToolTip(plainToolTip(m_fullSubtitle));
}

// MARK: banners

HighlightBanner::HighlightBanner(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent)
    : QWidget(parent), m_host(host), m_model(model) {
    setObjectName(QStringLiteral("highlightBanner"));
    auto* row = new QHBoxLayout(this);
    // The left margin keeps the text clear of the painted dot, which starts at 10 and is 9 wide:
    // it ends at 19, leaving 8 before the text.
    row->setContentsMargins(27, 5, 10, 5);
    row->setSpacing(8);
    m_text = new QLabel;
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1);
    auto* clear = new QPushButton(tr("Clear"));
    connect(clear, &QPushButton::clicked, this, [this] { m_model.setHighlightCategory(std::nullopt); });
    row->addWidget(clear);
    // The totals signal also follows each change of category, so this one connection covers both,
    // and by then the figures fit the new category.
    connect(&m_model, &AnalyzerModel::highlightTotalsChanged, this, &HighlightBanner::refresh);
    connect(&m_model, &AnalyzerModel::focusChanged, this, &HighlightBanner::refresh);
}

QString HighlightBanner::text() const {
    const auto category = m_model.highlightCategory();
    if (!category) return {};
    // A focus without a known total reads as zero bytes.
    const std::int64_t bytes = m_model.highlightBytes(m_model.focusIndex()).value_or(0);
    return tr("Highlighting %1: %2 in this folder")
        .arg(QString::fromStdString(category->displayName()).toLower(), byteText(bytes));
}

void HighlightBanner::refresh() {
    m_text->setText(text());
    setVisible(m_model.highlightCategory().has_value());
    // The color is painted by hand, so changing from one category to another needs a repaint even
    // though the banner was visible all along.
    update();
}

void HighlightBanner::paintEvent(QPaintEvent* /*event*/) {
    const auto category = m_model.highlightCategory();
    if (!category) return;
    const QColor color = m_host.chartColors().category(*category);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = color;
    // The same category color serves twice: faint across the strip, full strength for the dot.
    wash.setAlphaF(0.12f);
    painter.fillRect(rect(), wash);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Centered vertically: in a height of 30 the dot starts at 10.5 and is 9 tall, so its middle
    // lies at 15.
    painter.drawEllipse(QRectF(10, height() / 2.0 - 4.5, 9, 9));
}

LiveScanBanner::LiveScanBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("liveScanBanner"));
    // Without this the window color set below would not be painted, since a plain child widget
    // leaves its background to the parent.
    setAutoFillBackground(true);
    QPalette tinted = palette();
    tinted.setColor(QPalette::Window, QColor(0, 0, 255, 20));
    setPalette(tinted);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    m_text = new QLabel;
    m_text->setTextFormat(Qt::PlainText);
    m_text->setStyleSheet(secondaryStyle());
    row->addWidget(m_text, 1);
}

// The window's progress strip above every screen shows the counts and offers
// Pause and Stop; a second spinner, count and Stop here would only repeat it.
void LiveScanBanner::refresh() { m_text->setText(tr("Scanning… sizes and charts update as the scan runs.")); }

// MARK: basket

namespace {

// A path on one line that keeps its end in view: the start gives way first.
class HeadElidedLabel final : public QLabel {
public:
    explicit HeadElidedLabel(const QString& text) : m_full(text) {
        setTextFormat(Qt::PlainText);  // a path is never markup
        setToolTip(plainToolTip(text));
        // The text's width is ignored by the layout, so a long path is shortened instead of
        // stretching the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
        setText(text);
    }
    // Measured on the full path, so a shortened text does not lower the wish for space.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cut anew from the full path at each width, so a wider row brings back more of it. A
        // tight row shows something like "…/docs/file.txt".
        setText(fontMetrics().elidedText(m_full, Qt::ElideLeft, width()));
    }

private:
    QString m_full;
};

}  // namespace

// As a popup the list is a window of its own and closes when the user clicks elsewhere.
BasketItemList::BasketItemList(AnalyzerModel& model, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_model(model) {
    setObjectName(QStringLiteral("basketList"));
    setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Permanently shown, so the rows keep their width as the list grows past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* column = new QWidget;
    m_rows = new QVBoxLayout(column);
    m_rows->setContentsMargins(12, 12, 12, 12);
    m_rows->setSpacing(6);
    // This stretch stays for the list's lifetime and keeps a few rows at the top. refresh relies
    // on it being the last item in the layout.
    m_rows->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll);
    setFixedSize(listWidth, listHeight);
    connect(&m_model, &AnalyzerModel::basketChanged, this, &BasketItemList::refresh);
}

void BasketItemList::refresh() {
    // Rows go later: the click that removes a path comes from one of them.
    while (m_rows->count() > 1) {
        // Takes from the front until only the closing stretch is left.
        QLayoutItem* item = m_rows->takeAt(0);
        if (QWidget* row = item->widget()) {
            // Hidden at once, because the deferred deletion would otherwise leave old rows visible
            // among the new ones.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    // Inserting from 0 upwards keeps the basket's order and leaves the stretch at the end.
    int position = 0;
    for (const std::string& path : m_model.basket()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("basketRow"));
        row->setProperty("path", QString::fromStdString(path));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new FileIcon(path, 16));
        auto* text = new HeadElidedLabel(QString::fromStdString(path));
        text->setObjectName(QStringLiteral("basketPath"));
        line->addWidget(text, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("basketRemove"));
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon(QStringLiteral("minus.circle")));
        // A sign in text stands in when no icon is found, so the button is not blank.
        if (remove->icon().isNull()) remove->setText(QStringLiteral("\u2212"));
        remove->setAccessibleName(tr("Remove from basket"));
        remove->setToolTip(tr("Remove from basket"));
        // The path is copied into the handler because the loop variable refers into the basket,
        // which the removal replaces. Deleting rows later also keeps this copy alive until the
        // call returns.
        connect(remove, &QToolButton::clicked, this, [this, path] { m_model.removeFromBasket(path); });
        line->addWidget(remove);
        m_rows->insertWidget(position++, row);
        row->show();  // now, not at the layout's next turn: the list may be open
    }
    // The last path gone, the bar goes and the list with it.
    if (m_model.basket().empty()) hide();
}

BasketBar::BasketBar(AnalyzerModel& model, std::function<void()> onTrash, QWidget* parent)
    : QWidget(parent), m_model(model), m_onTrash(std::move(onTrash)) {
    setObjectName(QStringLiteral("basket"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    m_items = new QToolButton;
    m_items->setObjectName(QStringLiteral("basketItems"));
    m_items->setAutoRaise(true);
    m_items->setCursor(Qt::PointingHandCursor);
    QPalette link = m_items->palette();
    // Colored like a link, to show that the count can be clicked.
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    m_items->setPalette(link);
    connect(m_items, &QToolButton::clicked, this, &BasketBar::showItems);
    row->addWidget(m_items);
    m_total = new QLabel;
    m_total->setTextFormat(Qt::PlainText);
    m_total->setStyleSheet(secondaryStyle());
    row->addWidget(m_total);
    row->addStretch(1);
    auto* clear = new QPushButton(tr("Clear"));
    // Emptying the basket emits basketChanged, which hides this bar and the open list.
    connect(clear, &QPushButton::clicked, this, [this] { m_model.setBasket({}); });
    row->addWidget(clear);
    auto* trash = new QPushButton(tr("Move to Trash…"));
    trash->setObjectName(QStringLiteral("basketTrash"));
    trash->setDefault(true);
    connect(trash, &QPushButton::clicked, this, [this] {
        if (m_onTrash) m_onTrash();
    });
    row->addWidget(trash);
    // Owned by the bar although it opens as a separate window. It connects before the bar does, so
    // on a change the list is updated first.
    m_list = new BasketItemList(m_model, this);
    connect(&m_model, &AnalyzerModel::basketChanged, this, &BasketBar::refresh);
}

void BasketBar::showItems() {
    if (m_model.basket().empty()) return;
    // Filled before it is shown, so paths added before the list was connected also appear.
    m_list->refresh();
    // Above the count: the bar lies along the bottom of the screen.
    QPoint place = m_items->mapToGlobal(QPoint(0, -m_list->height() - 4));
    if (const QScreen* screen = m_items->screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the list on the screen: with 0 to 1919 available and a list 400 wide, x stays
        // within 0 to 1519. The inner max keeps the upper bound from falling below the lower one,
        // which std::clamp does not allow, when the list is wider than the screen.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - m_list->width())));
        // With too little room above, the list opens below the button.
        if (place.y() < room.top()) place.setY(m_items->mapToGlobal(QPoint(0, m_items->height() + 4)).y());
    }
    m_list->move(place);
    m_list->show();
}

void BasketBar::refresh() {
    m_items->setText(tr("%n items in basket", nullptr, static_cast<int>(m_model.basket().size())));
    // The count takes in each path in the basket, while the size counts nested ones once: a folder
    // and a file inside it read as two items with the folder's size alone.
    m_total->setText(byteText(m_model.basketSize()));
    // The bar takes up room only while there is something in the basket.
    setVisible(!m_model.basket().empty());
}

}  // namespace stellwick
