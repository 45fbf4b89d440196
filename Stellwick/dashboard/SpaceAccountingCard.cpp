/*
 * Works out where a scanned volume's capacity goes and shows it as three rows of figures. Each
 * change of tree or volume list runs rebuild, which looks for a volume whose path equals the
 * tree's root path and hides the card when there is none. The split uses the volume's capacities
 * and the root's allocated size. If a snapshot tool is set, the same volume path also goes to a
 * pool thread, where the tool's output lines are counted. The count comes back to the GUI thread
 * as a queued call, and a generation number decides whether it is still wanted.
 */
#include "Stellwick/dashboard/SpaceAccountingCard.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/platform/ChildProcess.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

// Limit given to ChildProcess::run for the tool's output: 1 << 20 is 1,048,576 bytes.
constexpr std::size_t snapshotOutputCap = 1 << 20;

class Dot final : public QWidget {
public:
    // The fixed size keeps the row's layout from stretching the dot into an oval.
    explicit Dot(QColor colour) : m_colour(colour) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

}  // namespace

SpaceAccountingCard::SpaceAccountingCard(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("spaceAccounting"));
    auto* layout = cardBody(*this, tr("Where Your Space Is"), QStringLiteral("chart.pie"), 8);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    layout->addLayout(m_rows);
    // Either signal can make or break the path match: the tree may arrive before its volume is
    // listed, or the list may change under a tree that stays.
    connect(&model, &AppModel::treeChanged, this, &SpaceAccountingCard::rebuild);
    connect(&model, &AppModel::volumesChanged, this, &SpaceAccountingCard::rebuild);
    rebuild();
}

std::optional<kestrune::VolumeInfo> SpaceAccountingCard::describedVolume(
    const std::vector<kestrune::VolumeInfo>& volumes, const kestrune::ScanTree* tree) {
    if (!tree) return std::nullopt;
    // Compared as text on purpose: a scan below a volume's root does not describe the volume.
    for (const kestrune::VolumeInfo& volume : volumes) {
        // For a volume at /data, a tree rooted at /data matches; roots spelled /data/music or
        // /data/ do not.
        if (volume.path == tree->rootPath()) return volume;
    }
    return std::nullopt;
}

std::optional<kestrune::VolumeInfo> SpaceAccountingCard::describedVolume(const AppModel& model) {
    return describedVolume(model.volumes(), model.tree().get());
}

kestrune::SpaceAccounting SpaceAccountingCard::accounting(const kestrune::VolumeInfo& volume,
                                                          std::int64_t rootAllocatedSize) {
    return kestrune::SpaceAccounting::make(volume.totalCapacity, volume.availableCapacity,
                                           volume.availableExcludingPurgeable, rootAllocatedSize);
}

int SpaceAccountingCard::countSnapshotLines(std::string_view output) {
    int count = 0;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        if (line.find("com.apple.TimeMachine") != std::string_view::npos) ++count;
        // The last line may lack a newline. Without this break, npos + 1 would wrap to 0,
        // remove_prefix would drop nothing and the loop would never end.
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return count;
}

std::optional<int> SpaceAccountingCard::localSnapshotCount(const std::string& volumePath, bool sandboxed,
                                                           const std::string& tool,
                                                           std::chrono::milliseconds timeLimit) {
    if (sandboxed) return std::nullopt;
    // Errors go to /dev/null instead of a pipe nobody reads (a chatty tool
    // would block on a full pipe), and a hung tool is stopped at the limit.
    const kestrune::ChildProcessResult result =
        kestrune::ChildProcess::run({tool, "listlocalsnapshots", volumePath}, timeLimit, snapshotOutputCap);
    // These two endings alone give no answer. After any other ending the output is counted, so a
    // tool that printed nothing yields 0, not none.
    if (result.ending == kestrune::ChildProcessResult::Ending::notStarted ||
        result.ending == kestrune::ChildProcessResult::Ending::timedOut) {
        return std::nullopt;
    }
    // Invalid UTF-8 cannot hide the marker, which is plain ASCII, so the bytes are counted as they are.
    return countSnapshotLines(result.output);
}

void SpaceAccountingCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Counting needs a visible card, so a root that arrived while the card was hidden is picked up
    // here.
    countSnapshotsIfNeeded();
}

void SpaceAccountingCard::rebuild() {
    clearLayout(m_rows);
    const auto volume = describedVolume(m_model);
    showWhen(this, volume.has_value());
    if (!volume) return;
    // A described volume implies a tree, since describedVolume returns none for a null one, so the
    // dereference holds.
    const kestrune::SpaceAccounting split = accounting(*volume, m_model.tree()->root().allocatedSize);
    const struct {
        QColor colour;
        QString label;
        std::int64_t bytes;
    } rows[] = {
        {QColor(0, 122, 255), tr("Files found by the scan"), split.scanned},
        {QColor(142, 142, 147), tr("System, hidden and unreadable"), split.unaccounted},
        // Linux frees no space by itself, so the split's purgeable part has no row.
        {QColor(52, 199, 89), tr("Free"), split.free},
    };
    for (const auto& row : rows) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new Dot(row.colour));
        layout->addWidget(dashboardLabel(row.label));
        layout->addStretch(1);
        auto* figure = dashboardLabel(QString::fromStdString(kestrune::ByteFormat::string(row.bytes)), DashboardText::body,
                                      true);
        figure->setObjectName(QStringLiteral("accountingFigure"));
        layout->addWidget(figure);
        m_rows->addWidget(line);
    }
    countSnapshotsIfNeeded();
}

void SpaceAccountingCard::countSnapshotsIfNeeded() {
    const auto volume = describedVolume(m_model);
    if (!m_tool || !volume || !isVisible() || m_countedRoot == m_model.tree()->rootPath()) return;
    // Noted before the worker starts, so further rebuilds and show events begin no second count
    // for this root, even if the first one ends with none.
    m_countedRoot = m_model.tree()->rootPath();
    const std::uint64_t generation = ++m_countGeneration;
    QPointer<SpaceAccountingCard> card(this);
    // The worker gets copies of the path, flag and tool, and merely passes the QPointer along, so
    // it reads neither the card nor the model off the GUI thread.
    QThreadPool::globalInstance()->start(
        [card, generation, path = volume->path, sandboxed = m_model.environment().sandboxed, tool = *m_tool] {
            const std::optional<int> count = localSnapshotCount(path, sandboxed, tool);
            QMetaObject::invokeMethod(
                qApp,
                [card, generation, count] {
                    // The call is queued on qApp because the card may be gone by now, which leaves
                    // the QPointer null.
                    if (!card || generation != card->m_countGeneration) return;
                    card->m_snapshots = count;
                },
                Qt::QueuedConnection);
        });
}

}  // namespace stellwick
