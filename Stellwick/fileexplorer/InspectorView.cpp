/*
 * Turns the explorer's current selection into a column of labels and buttons, and rebuilds that
 * column from scratch whenever a connected signal fires. One selected item gets its icon, name,
 * fact rows and buttons; several get a count and a total. The icon is only the first picture: a
 * worker thread then decodes a thumbnail and queues it back to the GUI thread. A generation
 * counter ties that result to the content it was made for, so a late picture can't land on another
 * item.
 */
#include "Stellwick/fileexplorer/InspectorView.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/Thumbnail.hpp"

namespace stellwick {

namespace {

QString bytes(std::int64_t count) { return QString::fromStdString(kestrune::ByteFormat::string(count)); }

QString dateText(double seconds) { return fileDateText(seconds); }

// Plain text format keeps a file name that contains markup, such as <b>x</b>, from being rendered
// as rich text. Without a parent, the label must be put in a layout that takes it over.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

std::vector<std::pair<QString, QString>> inspectorRows(const kestrune::FileItem& item,
                                                       std::optional<std::int64_t> scannedSize,
                                                       const QString& protectionReason) {
    std::vector<std::pair<QString, QString>> rows;
    rows.emplace_back(QObject::tr("Kind"), QString::fromStdString(item.typeDescription));
    // A folder's size is known only after a scan, so an empty scannedSize gives the prompt text,
    // while a scanned size of 0 still prints as a size.
    if (item.isNavigableFolder()) {
        rows.emplace_back(QObject::tr("Size"), scannedSize ? bytes(*scannedSize) : QObject::tr("Scan to calculate"));
    } else {
        rows.emplace_back(QObject::tr("Size"), bytes(item.size) + QStringLiteral(" (") + bytes(item.allocatedSize) +
                                                   QObject::tr(" on disk)"));
    }
    rows.emplace_back(QObject::tr("Created"), dateText(item.created));
    rows.emplace_back(QObject::tr("Modified"), dateText(item.modified));
    rows.emplace_back(QObject::tr("Where"), QString::fromStdString(kestrune::PathUtilities::parentPath(item.path)));
    // Other cloud states add no row, so the number of rows varies from item to item.
    if (item.cloudStatus == kestrune::CloudItemStatus::cloudOnly) {
        rows.emplace_back(QObject::tr("Cloud"), QObject::tr("In the cloud only (not downloaded)"));
    } else if (item.cloudStatus == kestrune::CloudItemStatus::local) {
        rows.emplace_back(QObject::tr("Cloud"), QObject::tr("Downloaded"));
    }
    if (!item.isWritable) rows.emplace_back(QObject::tr("Permissions"), QObject::tr("Read only"));
    // An empty reason stands for an unprotected item; rebuild() passes one when the policy returns
    // no reason.
    if (!protectionReason.isEmpty()) rows.emplace_back(QObject::tr("Protected"), protectionReason);
    return rows;
}

InspectorView::InspectorView(AppModel& app, ExplorerModel& model, QWidget* parent)
    : QScrollArea(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("inspector"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The braced list needs its member pointers to share one type, so a signal with different
    // parameters has to be connected on its own.
    for (auto signal : {&ExplorerModel::selectionChanged, &ExplorerModel::itemsChanged,
                        &ExplorerModel::searchResultsChanged}) {
        connect(&m_model, signal, this, &InspectorView::rebuild);
    }
    connect(&m_app.settings(), &AppSettings::useAllocatedSizeChanged, this, &InspectorView::rebuild);
    connect(&m_app, &AppModel::treeChanged, this, &InspectorView::rebuild);
    // The first build also gives m_content its value, which texts() dereferences without a check.
    rebuild();
}

// Destroying m_worker requests a stop and then joins, so closing the view waits for a decode that
// is still running.
InspectorView::~InspectorView() = default;

// Builds the new content beside the old one and swaps it in at the end. Widgets are created
// without a parent and get one when their layout is attached to m_content.
void InspectorView::rebuild() {
    m_content = new QWidget;
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(10);
    // The old label goes away with the old content, so the pointer is cleared here and set again
    // only for a single item.
    m_picture = nullptr;
    const std::vector<kestrune::FileItem> selected = m_model.selectedItems();
    if (selected.empty()) {
        auto* hint = plainLabel(tr("No selection"));
        hint->setEnabled(false);
        m_column->addWidget(hint);
    } else if (selected.size() == 1) {
        const kestrune::FileItem& item = selected.front();
        m_picture = new QLabel;
        m_picture->setObjectName(QStringLiteral("inspectorPicture"));
        m_picture->setAlignment(Qt::AlignCenter);
        // The icon stays visible if no thumbnail follows, as for folders, cloud-only files and
        // files that can't be decoded.
        m_picture->setPixmap(IconCache::shared().icon(item.path).pixmap(96, 96));
        m_column->addWidget(m_picture);
        auto* name = plainLabel(QString::fromStdString(item.name));
        QFont headline = name->font();
        headline.setBold(true);
        headline.setPointSizeF(headline.pointSizeF() * 1.1);
        name->setFont(headline);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_column->addWidget(name);
        const auto reason = m_app.fileOperations().policy().reasonForResolvedPath(item.path);
        const QString reasonText = reason ? QString::fromStdString(kestrune::description(*reason)) : QString();
        // Each row becomes a small caption above its value; only the value can be selected with
        // the mouse.
        for (const auto& [label, value] : inspectorRows(item, m_model.scannedSize(item.path), reasonText)) {
            auto* pair = new QVBoxLayout;
            pair->setSpacing(1);
            auto* caption = plainLabel(label);
            QFont small = caption->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            caption->setFont(small);
            caption->setEnabled(false);
            auto* text = plainLabel(value);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            pair->addWidget(caption);
            pair->addWidget(text);
            m_column->addLayout(pair);
        }
        auto* buttons = new QHBoxLayout;
        auto* quickLook = new QPushButton(tr("Preview"));
        quickLook->setObjectName(QStringLiteral("inspectorQuickLook"));
        quickLook->setEnabled(!item.isNavigableFolder());
        // The path is captured by value because `item` refers into the local vector, which is gone
        // by the time the button is clicked.
        connect(quickLook, &QPushButton::clicked, this, [this, path = item.path] { m_model.setQuickLookPath(path); });
        auto* reveal = new QPushButton(tr("Reveal"));
        reveal->setObjectName(QStringLiteral("inspectorReveal"));
        connect(reveal, &QPushButton::clicked, this, [this, path = item.path] { m_app.revealInFileManager({path}); });
        buttons->addWidget(quickLook);
        buttons->addWidget(reveal);
        buttons->addStretch(1);
        m_column->addLayout(buttons);
    } else {
        auto* count = plainLabel(tr("%Ln items", nullptr, static_cast<int>(selected.size())));
        QFont headline = count->font();
        headline.setBold(true);
        count->setFont(headline);
        m_column->addWidget(count);
        std::int64_t total = 0;
        for (const auto& item : selected) {
            // Directories add nothing to the sum: a 2,000-byte file selected together with a
            // folder gives 2,000.
            if (!item.isDirectory) total += item.size;
        }
        auto* caption = plainLabel(tr("Total size"));
        caption->setEnabled(false);
        m_column->addWidget(caption);
        m_column->addWidget(plainLabel(bytes(total)));
    }
    m_column->addStretch(1);
    setWidget(m_content);  // deletes the previous content
    // Runs after the swap, so m_picture already belongs to the content on display when the worker
    // is started.
    loadThumbnail();
}

// Starts the decode for a single selected file. The counter goes up before the early returns, so
// clearing the selection or choosing a folder also invalidates a picture still on its way.
void InspectorView::loadThumbnail() {
    const std::vector<kestrune::FileItem> selected = m_model.selectedItems();
    ++m_generation;  // a picture still decoding belongs to the previous content
    m_hasThumbnail = false;
    if (selected.size() != 1) return;
    const kestrune::FileItem& item = selected.front();
    // A folder has no picture; a cloud-only file would be downloaded to make one.
    if (item.isNavigableFolder() || item.cloudStatus == kestrune::CloudItemStatus::cloudOnly) return;
    // The worker carries its own copy of the number, so m_generation is read and written on the
    // GUI thread alone.
    const std::uint64_t generation = m_generation;
    // Assigning an empty jthread stops and joins the previous worker first. With the next
    // assignment alone, the new thread would start before the old one had ended. The GUI thread
    // waits here until a running decode returns.
    m_worker = std::jthread();
    QPointer<InspectorView> self(this);
    m_worker = std::jthread([self, generation, path = item.path](std::stop_token stop) {
        std::optional<QImage> image = thumbnailImage(path, QSize(240, 240));
        // The stop request is looked at only once the decode has returned; it doesn't interrupt
        // thumbnailImage.
        if (stop.stop_requested() || !image) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, image = std::move(*image)] {
                // Runs later on the GUI thread, when the selection may have moved on. A picture
                // started as generation 5 is dropped if a rebuild has since made it 6.
                if (!self || generation != self->m_generation || !self->m_picture) return;
                // The worker hands over a QImage because a QPixmap belongs to the GUI thread. The
                // picture is fitted into 240 by 180 with its proportions kept, so a square one
                // becomes 180 by 180.
                self->m_picture->setPixmap(QPixmap::fromImage(image).scaled(240, 180, Qt::KeepAspectRatio,
                                                                            Qt::SmoothTransformation));
                self->m_hasThumbnail = true;
            },
            Qt::QueuedConnection);
    });
}

QStringList InspectorView::texts() const {
    QStringList result;
    for (QLabel* label : m_content->findChildren<QLabel*>()) {
        // The picture label holds a pixmap and no text, so it is left out; button captions aren't
        // labels and don't appear either.
        if (!label->text().isEmpty()) result << label->text();
    }
    return result;
}

}  // namespace stellwick
