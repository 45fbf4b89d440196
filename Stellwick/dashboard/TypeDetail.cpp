/*
 * Shows one file category of a scan in detail: its share, its largest files and the folders
 * holding most of it. load() fetches the two lists from the scan tree, usually on a pool thread,
 * and rebuild() recreates the whole view from the slice and the lists currently held. Files and
 * folders are kept as indices into m_tree and mean nothing without that tree. The rows resolve
 * their path once and pass actions on to the model, to the shared trash confirmation or, for
 * previews, back to TypeDetail, which keeps the previewed path in step with the preview window.
 */
#include "Stellwick/dashboard/TypeDetail.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/TrashConfirmation.hpp"
#include "Stellwick/views/ElidedLabel.hpp"
#include "Stellwick/views/PreviewWindow.hpp"

namespace stellwick {
namespace {

// Files listed in the collapsed state. The button for more appears from nine items, one above this
// number, so the two have to change together.
constexpr std::int64_t shortList = 8;
// Files listed after expanding; it also caps the number in the button's text.
constexpr std::int64_t longList = 25;
// The folder list has this limit in both states, as m_showAll affects only the files.
constexpr std::int64_t folderList = 5;
const QColor managedOrange(255, 149, 0);

QString bytes(std::int64_t count) {
    return QString::fromStdString(kestrune::ByteFormat::string(count));
}

QString lowerName(kestrune::FileCategory category) {
    return QString::fromStdString(category.displayName()).toLower();
}

QLabel* heading(const QString& text) {
    auto* label = dashboardLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

QToolButton* symbolButton(const QString& symbol, const QString& tip) {
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(plainToolTip(tip));
    button->setAutoRaise(true);
    return button;
}

}  // namespace

// --- TypeFileRow --------------------------------------------------------------------------------

TypeFileRow::TypeFileRow(AppModel& model, TreePtr tree, std::int32_t index,
                         const kestrune::FileOwnershipClassifier& ownership, TrashConfirmation& trash,
                         std::function<void(const std::string&)> preview, QWidget* parent)
    : QFrame(parent),
      m_model(model),
      m_tree(std::move(tree)),
      m_path(m_tree->path(index)),
      m_trash(trash),
      m_preview(std::move(preview)) {
    // Everything the row does later works from m_path; the index is needed only while the row is
    // built.
    setObjectName(QStringLiteral("typeFileRow"));
    setToolTip(plainToolTip(QString::fromStdString(m_path)));
    const kestrune::ScanEntry& entry = m_tree->entry(index);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(IconCache::shared().icon(m_path).pixmap(16, 16));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // The length is passed with the pointer, so the conversion does not depend on a terminating
    // zero byte.
    auto* name = middleElidedLabel(singleLineName(QString::fromUtf8(entry.name().data(), static_cast<qsizetype>(entry.name().size()))));
    name->setObjectName(QStringLiteral("typeFileName"));
    texts->addWidget(name);
    texts->addWidget(middleElidedLabel(
        QString::fromStdString(kestrune::PathUtilities::abbreviatingHome(kestrune::PathUtilities::parentPath(m_path),
                                                                         m_model.home())),
        DashboardText::caption2, true));
    const kestrune::FileOwnership owner = ownership.classify(m_path);
    if (owner.kind == kestrune::FileOwnership::Kind::managed) {
        // Removing what a tool manages can break it: say so where the file is offered.
        auto* managed = new QWidget;
        managed->setObjectName(QStringLiteral("typeFileManaged"));
        auto* managedRow = new QHBoxLayout(managed);
        managedRow->setContentsMargins(0, 0, 0, 0);
        managedRow->setSpacing(3);
        auto* warning = new QLabel;
        warning->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle")).pixmap(10, 10));
        managedRow->addWidget(warning);
        // A managed file without a description still gets its warning icon, next to an empty text.
        auto* text = dashboardLabel(QString::fromStdString(owner.description().value_or(std::string())),
                                    DashboardText::caption2);
        text->setObjectName(QStringLiteral("typeFileManagedText"));
        QPalette colours = text->palette();
        colours.setColor(QPalette::WindowText, managedOrange);
        text->setPalette(colours);
        managedRow->addWidget(text, 1);
        texts->addWidget(managed);
    }
    layout->addLayout(texts, 1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(0);
    // The setting is read once, at construction. TypeDetail reloads when it changes and builds new
    // rows, so a row does not have to listen for it.
    auto* size = dashboardLabel(bytes(m_model.settings().useAllocatedSize() ? entry.allocatedSize : entry.logicalSize));
    size->setObjectName(QStringLiteral("typeFileSize"));
    size->setAlignment(Qt::AlignRight);
    figures->addWidget(size);
    auto* date = dashboardLabel(fileDayText(entry.modified), DashboardText::caption2, true);
    date->setAlignment(Qt::AlignRight);
    figures->addWidget(date);
    layout->addLayout(figures);
    auto* eye = symbolButton(QStringLiteral("eye"), tr("Preview"));
    eye->setObjectName(QStringLiteral("typeFilePreview"));
    // The row opens no window itself: the callback leads to TypeDetail::setQuickLookPath, which
    // also knows the neighbouring files to step through.
    connect(eye, &QToolButton::clicked, this, [this] { m_preview(m_path); });
    layout->addWidget(eye);
    auto* reveal = symbolButton(QStringLiteral("magnifyingglass"), tr("Reveal in File Manager"));
    connect(reveal, &QToolButton::clicked, this, [this] { m_model.revealInFileManager({m_path}); });
    layout->addWidget(reveal);
}

// Builds the menu without showing it or deciding when it is deleted; both are up to the caller.
// The menu is a child of the row, so it is destroyed with the row at the latest.
QMenu* TypeFileRow::makeMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(tr("Preview"), this, [this] { m_preview(m_path); });
    menu->addAction(tr("Reveal in File Manager"), this, [this] { m_model.revealInFileManager({m_path}); });
    menu->addAction(tr("Show in Disk Explorer"), this, [this] { m_model.showInAnalyzer(m_path); });
    menu->addAction(tr("Copy Path"), this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(m_path));
    });
    menu->addSeparator();
    QAction* trash = menu->addAction(tr("Move to Trash…"), this, [this] { m_trash.ask({m_path}); });
    trash->setObjectName(QStringLiteral("moveToTrash"));
    // Evaluated each time a menu is made, so the entry follows the policy at that moment.
    trash->setEnabled(!m_model.fileOperations().policy().isProtected(m_path));
    return menu;
}

// popup() returns at once, unlike exec(), so the menu has to outlive this function.
// WA_DeleteOnClose removes it afterwards; without that a menu would pile up under the row with
// each right click.
void TypeFileRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- TypeFolderRow ------------------------------------------------------------------------------

TypeFolderRow::TypeFolderRow(AppModel& model, const kestrune::ScanTree& tree,
                             const kestrune::ScanTree::CategoryFolder& folder, QWidget* parent)
    : QFrame(parent), m_model(model), m_path(tree.path(folder.index)) {
    // The tree and the folder are used only during construction; the later actions need just
    // m_path.
    setObjectName(QStringLiteral("typeFolderRow"));
    setToolTip(plainToolTip(QString::fromStdString(m_path)));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("folder")).pixmap(16, 16));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    const std::string_view name = tree.entry(folder.index).name();
    // Index 0 is the scan's root, whose title comes from the root path instead of its entry: a
    // scan of /srv/data is listed as "data".
    auto* title = middleElidedLabel(folder.index == 0
                                      ? QString::fromStdString(kestrune::PathUtilities::lastPathComponent(tree.rootPath()))
                                      : QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    title->setObjectName(QStringLiteral("typeFolderName"));
    texts->addWidget(title);
    texts->addWidget(middleElidedLabel(
        QString::fromStdString(kestrune::PathUtilities::abbreviatingHome(m_path, model.home())), DashboardText::caption2, true));
    layout->addLayout(texts, 1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(0);
    auto* size = dashboardLabel(bytes(folder.bytes));
    size->setAlignment(Qt::AlignRight);
    figures->addWidget(size);
    // %Ln prints the count in the locale's format, and the same number picks the plural form. The
    // text is looked up in the QObject translation context, not in that of this class.
    auto* count = dashboardLabel(QObject::tr("%Ln items", nullptr, static_cast<int>(folder.count)),
                                 DashboardText::caption2, true);
    count->setAlignment(Qt::AlignRight);
    figures->addWidget(count);
    layout->addLayout(figures);
}

QMenu* TypeFolderRow::makeMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(tr("Show in Disk Explorer"), this, [this] { m_model.showInAnalyzer(m_path); });
    menu->addAction(tr("Reveal in File Manager"), this, [this] { m_model.revealInFileManager({m_path}); });
    menu->addAction(tr("Find Duplicates Here"), this, [this] {
        // duplicateSearch() may give null; the action then does nothing.
        if (DuplicateSearch* search = duplicateSearch(m_model)) search->findDuplicates(m_path);
    });
    return menu;
}

// Acts on release and only if the pointer is still over the row, so a press can be taken back by
// dragging off before letting go.
void TypeFolderRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_model.showInAnalyzer(m_path);
}

void TypeFolderRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- TypeDetail -------------------------------------------------------------------------------------

TypeDetail::TypeDetail(AppModel& model, TreePtr tree, TypeSlice slice, std::int64_t total, bool loadSynchronously,
                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_tree(std::move(tree)),
      m_slice(slice),
      m_total(total),
      m_loadSynchronously(loadSynchronously),
      m_onClose(std::move(onClose)),
      m_ownership(model.library()) {
    setObjectName(QStringLiteral("typeDetail"));
    // The confirmation and the body layout have to exist before load() at the end of the
    // constructor: it ends in rebuild(), which fills m_body and passes *m_trash to each file row.
    m_trash = new TrashConfirmation(model, this);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the detail only while the focus is on it or one of its children, which leaves
    // the key to the rest of the window otherwise.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_onClose(); });
    // The size setting is part of the load key, so a change makes load() fetch lists ranked by the
    // other size.
    connect(&model.settings(), &AppSettings::useAllocatedSizeChanged, this, &TypeDetail::load);
    load();
}

// Equal values cause no work. If only the bytes, count or total differ, the load key stays the
// same and load() just redraws the texts around the lists it has; another category fetches new
// lists.
void TypeDetail::setSlice(TypeSlice slice, std::int64_t total) {
    if (slice == m_slice && total == m_total) return;
    m_slice = slice;
    m_total = total;
    load();
}

// The comparison also ends the round trip with the preview window: the window reports a path
// through its callback, this presents it, and a repeated report of the same path stops here.
void TypeDetail::setQuickLookPath(std::optional<std::string> path) {
    if (path == m_quickLookPath) return;
    m_quickLookPath = std::move(path);
    presentQuickLook();
}

void TypeDetail::presentQuickLook() {
    // The window steps through the listed files, largest first.
    std::vector<std::string> shown;
    if (m_quickLookPath) {
        for (const std::int32_t index : m_files) shown.push_back(m_tree->path(index));
    }
    // Without a path the window gets an empty list and no current file. The last callback resets
    // the member directly instead of calling setQuickLookPath, so it does not present the window
    // again.
    PreviewWindow::present(
        this, m_quickLookPath, shown, [this](const std::string& path) { setQuickLookPath(path); },
        [this] { m_quickLookPath.reset(); });
}

// Three ways lead through here: the held lists already match the key, the lists are fetched on the
// spot, or a pool thread fetches them. Each ends in a rebuild() before returning, and the last one
// rebuilds once more when its result arrives. The tree is not part of the key, so another tree
// needs another TypeDetail.
void TypeDetail::load() {
    const LoadKey key{m_slice.category, m_model.settings().useAllocatedSize(), m_showAll};
    if (m_loadedKey == key) {
        rebuild();
        return;
    }
    // Numbers the fetches so that a late result can be recognised. If fetch 4 is still running
    // when fetch 5 starts, the result of 4 finds m_generation at 5 and is dropped.
    const std::uint64_t generation = ++m_generation;
    const std::int64_t limit = m_showAll ? longList : shortList;
    // The direct way applies only while no files are held, as on the first load. Later changes of
    // the key go through the pool even with m_loadSynchronously set.
    if (m_loadSynchronously && m_files.empty()) {
        m_files = m_tree->categoryFiles(key.category, limit, key.allocated);
        m_folders = m_tree->categoryFolders(key.category, folderList, key.allocated);
        m_loadedKey = key;
        rebuild();
        return;
    }
    m_loading = true;
    QPointer<TypeDetail> detail(this);
    // The worker gets its own copies of the tree pointer, key and limit and does not read the
    // widget, which may change or be destroyed meanwhile. It only carries the QPointer along for
    // the GUI thread to check.
    QThreadPool::globalInstance()->start([detail, generation, tree = m_tree, key, limit] {
        auto files = tree->categoryFiles(key.category, limit, key.allocated);
        auto folders = tree->categoryFolders(key.category, folderList, key.allocated);
        // qApp as context runs the result on the GUI thread, the one place where the widget can be
        // tested and then used without disappearing in between. The detail itself cannot be the
        // context, as it may be gone already.
        QMetaObject::invokeMethod(
            qApp,
            [detail, generation, key, files = std::move(files), folders = std::move(folders)]() mutable {
                // The null test has to come first, as reading m_generation needs a living widget.
                if (!detail || generation != detail->m_generation) return;
                detail->m_loading = false;
                // The key is stored together with the lists it describes, so the comparison at the
                // start of load() can rely on it.
                detail->m_loadedKey = key;
                detail->m_files = std::move(files);
                detail->m_folders = std::move(folders);
                detail->rebuild();
            },
            Qt::QueuedConnection);
    });
    // Until the new lists arrive the previous rows stay.
    rebuild();
}

// Recreates every widget in the body from the members and queries no lists itself. A click on the
// button for more arrives here through load(), so that button's handler is still running while the
// layout is cleared.
void TypeDetail::rebuild() {
    clearLayout(m_body);
    const kestrune::FileCategory category = m_slice.category;
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QString::fromUtf8(category.symbolName().data())).pixmap(16, 16));
    headerRow->addWidget(icon);
    auto* title = dashboardLabel(QString::fromStdString(category.displayName()));
    title->setObjectName(QStringLiteral("typeDetailTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    auto* close = symbolButton(QStringLiteral("xmark"), tr("Close"));
    close->setObjectName(QStringLiteral("closeTypeDetail"));
    connect(close, &QToolButton::clicked, this, [this] { m_onClose(); });
    headerRow->addWidget(close);
    m_body->addWidget(header);

    // tr() replaces %Ln first, then a single arg() call fills both places in one pass, so a
    // percent sign in the first text cannot be taken for a placeholder.
    auto* summary = dashboardLabel(tr("%1 · %2 of scanned space · %Ln items", nullptr, static_cast<int>(m_slice.count))
                                       .arg(bytes(m_slice.bytes), shareText(m_slice.bytes, m_total)),
                                   DashboardText::callout, true);
    summary->setObjectName(QStringLiteral("typeDetailSummary"));
    summary->setWordWrap(true);
    m_body->addWidget(summary);

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    auto* explorer = new QPushButton(tr("Show in Disk Explorer"));
    explorer->setObjectName(QStringLiteral("showKindInDiskExplorer"));
    // The category is captured by value, so the button keeps the kind it was built for. It is
    // highlighted before the section changes.
    connect(explorer, &QPushButton::clicked, this, [this, category] {
        m_model.analyzer().highlightCategory(category);
        m_model.setSelection(SidebarSection::analyzer);
    });
    actionRow->addWidget(explorer);
    if (category != kestrune::FileCategory::application) {
        auto* duplicates = new QPushButton(tr("Find Duplicates"));
        duplicates->setObjectName(QStringLiteral("findKindDuplicates"));
        duplicates->setToolTip(tr("Look for identical %1 in the scanned folder").arg(lowerName(category)));
        connect(duplicates, &QPushButton::clicked, this, [this, category] {
            if (DuplicateSearch* search = duplicateSearch(m_model)) search->findDuplicatesOfCategory(category);
        });
        actionRow->addWidget(duplicates);
    }
    actionRow->addStretch(1);
    m_body->addWidget(actions);

    m_body->addWidget(heading(tr("Largest %1").arg(lowerName(category))));
    // Rows appear in the order the tree returned. They share this view's ownership classifier and
    // trash confirmation instead of creating their own.
    for (const std::int32_t index : m_files) {
        m_body->addWidget(new TypeFileRow(m_model, m_tree, index, m_ownership, *m_trash,
                                          [this](const std::string& path) { setQuickLookPath(path); }));
    }
    // An open preview has to be handed the new list, or it would step through the old one. The
    // previewed path stays as it is, even if the new list no longer contains it.
    if (m_quickLookPath) presentQuickLook();  // the list of files changed
    // Up to eight items fit the short list, so no button is needed. With 12 items it offers "Show
    // Top 12", with 300 "Show Top 25", and once expanded "Show Fewer".
    if (m_slice.count >= 9) {
        auto* more = new QPushButton(m_showAll ? tr("Show Fewer")
                                               : tr("Show Top %1").arg(std::min<std::int64_t>(m_slice.count, longList)));
        more->setObjectName(QStringLiteral("showTop"));
        more->setFlat(true);
        QPalette colours = more->palette();
        colours.setColor(QPalette::ButtonText, accentColor());
        more->setPalette(colours);
        connect(more, &QPushButton::clicked, this, [this] {
            // Flipping the flag changes the load key. Only one key is remembered, so going back to
            // the short list fetches it again as well.
            m_showAll = !m_showAll;
            load();
        });
        auto* holder = new QWidget;
        auto* holderRow = new QHBoxLayout(holder);
        holderRow->setContentsMargins(0, 0, 0, 0);
        holderRow->addWidget(more);
        holderRow->addStretch(1);
        m_body->addWidget(holder);
    }
    // Leaves out the heading too when there are no folders, which is also the case before the
    // first result of a pool fetch has arrived.
    if (m_folders.empty()) return;
    m_body->addWidget(heading(tr("Folders with the most %1").arg(lowerName(category))));
    for (const kestrune::ScanTree::CategoryFolder& folder : m_folders) {
        m_body->addWidget(new TypeFolderRow(m_model, *m_tree, folder));
    }
}

}  // namespace stellwick
