/*
 * Collects display pieces: text helpers that keep names literal and lines bounded, small painted
 * widgets, a file icon cache, two views that follow AppModel, a rename dialog and a column fitter.
 * The model views keep no copy of the state: the model's change signals call their update(), which
 * reads everything afresh, and the constructors call it once for the starting state. Labels that
 * show text from callers or file names are set to plain text, so markup in a name appears as
 * typed.
 */
#include "Stellwick/views/SharedViews.hpp"

#include <QLineEdit>
#include <QDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"

namespace stellwick {

// Qt takes a single ampersand in button and menu text as the mark of a shortcut letter, and draws
// a doubled one as itself: "R&D" becomes "R&&D" and shows as "R&D".
QString escapedMnemonic(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

QString singleLineName(const QString& name) {
    QString line = name;
    for (QChar& c : line) {
        // Each break character becomes one visible return symbol, so the length stays the same and
        // a name with a line break cannot spread over two lines. A carriage return followed by a
        // line feed gives two symbols.
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = QChar(0x23CE);
    }
    return line;
}

namespace {
constexpr QChar wordJoiner(0x2060);
}  // namespace

// Puts a word joiner between neighbouring graphemes, so "abc" gets two of them and none at the
// ends. Going by graphemes and not by QChar keeps surrogate pairs and combining marks together.
// The result is for layout only: the joiners have to be removed again before the text is shown or
// compared.
QString unbreakable(const QString& text) {
    QString joined;
    joined.reserve(text.size() * 2);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (start > 0) joined += wordJoiner;
        joined += text.mid(start, graphemes.position() - start);
        start = graphemes.position();
    }
    return joined;
}

// Breaks the text into lines that fit `width`, at most `maxLines` of them when that is above 0.
// The first occurrence of `whole` is shortened in its middle to fit one line and joined with word
// joiners, so the wrapping prefers to break around it. The joiners are removed from each line
// returned.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines, const QString& whole) {
    const QFontMetrics metrics(font);
    QString laid = text;
    // An empty `whole` has to be ruled out first, because indexOf() finds an empty string at
    // position 0.
    if (const qsizetype at = whole.isEmpty() ? -1 : laid.indexOf(whole); at >= 0) {
        laid.replace(at, whole.size(), unbreakable(metrics.elidedText(whole, Qt::ElideMiddle, width)));
    }
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A QTextLine has no usable length until its width is set, so this must come before
        // textLength() is read.
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just its own part, so that the
        // shortening below can fill the full width. A `maxLines` of 0 never matches and leaves the
        // number of lines open.
        if (lines.size() + 1 == maxLines) {
            QString rest = laid.mid(line.textStart());
            rest.remove(wordJoiner);
            const QString last = rest.trimmed();
            if (line.textStart() + line.textLength() < laid.size()) {
                // The ellipsis is appended before shortening, so the cut stays marked even if the
                // trimmed rest happens to fit.
                lines << metrics.elidedText(last + QChar(0x2026), Qt::ElideRight, width);
            } else {
                lines << last;
            }
            break;
        }
        QString shown = laid.mid(line.textStart(), line.textLength());
        shown.remove(wordJoiner);
        lines << shown.trimmed();
    }
    layout.endLayout();
    return lines;
}

// Tool tips guess whether their text is rich. Text that could be taken for markup is escaped and
// wrapped in a paragraph of its own, so "<b>x</b>" shows its tags; pre-wrap keeps the spaces and
// line breaks that rich text would collapse. Other text passes through unchanged.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// --- Card ---------------------------------------------------------------------------

Card::Card(const QString& title, const QString& symbol, QWidget* content, QWidget* parent) : QFrame(parent) {
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    if (!symbol.isEmpty()) {
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(symbol).pixmap(16, 16));
        header->addWidget(icon);
    }
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading);
    header->addStretch();
    layout->addLayout(header);
    if (content) layout->addWidget(content);
    // The stretch takes up spare height, so the content stays under the heading when the card is
    // made taller.
    layout->addStretch();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path; insetting by half a pixel puts the border on whole
    // pixels and inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = palette().color(QPalette::Mid);
    border.setAlphaF(0.6F);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(area, 10, 10);
}

// --- Metric ----------------------------------------------------------------------------

Metric::Metric(const QString& label, const QString& value, const QColor& tint, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_value = new QLabel(value);
    m_value->setTextFormat(Qt::PlainText);
    QFont font = m_value->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    m_value->setFont(font);
    QPalette colours = m_value->palette();
    colours.setColor(QPalette::WindowText, tint);
    m_value->setPalette(colours);
    m_label = new QLabel(label);
    m_label->setTextFormat(Qt::PlainText);
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_value);
    layout->addWidget(m_label);
    // Label and value are read out as one phrase, such as "Files: 12". Both setters rebuild it
    // from the new part and the other label's current text.
    setAccessibleName(label + QStringLiteral(": ") + value);
}

void Metric::setValue(const QString& value) {
    m_value->setText(value);
    setAccessibleName(m_label->text() + QStringLiteral(": ") + value);
}

void Metric::setLabel(const QString& label) {
    m_label->setText(label);
    setAccessibleName(label + QStringLiteral(": ") + m_value->text());
}

QString Metric::label() const { return m_label->text(); }

// --- UsageBar ----------------------------------------------------------------------

UsageBar::UsageBar(double fraction, int height, QWidget* parent)
    : QWidget(parent), m_fraction(fraction), m_height(height) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Usage"));
    setAccessibleDescription(accessibleValue(fraction));
}

void UsageBar::setFraction(double fraction) {
    m_fraction = fraction;
    setAccessibleDescription(accessibleValue(fraction));
    QWidget::update();
}

QSize UsageBar::sizeHint() const {
    return {120, m_height};
}

QColor UsageBar::fillColor(double fraction) {
    // The test for NaN is needed because every comparison with NaN is false, which would otherwise
    // lead to the last colour. The limits belong to the higher step: 0.75 already gets the second
    // colour and 0.9 the third.
    if (fraction < 0.75 || std::isnan(fraction)) return accentColor();
    if (fraction < 0.9) return QColor(255, 149, 0);
    return QColor(255, 59, 48);
}

int UsageBar::fillWidth(double fraction, int width, int height) {
    const double share = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // The fill is at least as wide as it is high, so its rounded ends form a full circle. With a
    // width of 200 and a height of 6, a share of 0.01 would be 2 pixels and becomes 6; an empty
    // bar shows the same dot. Infinity and NaN count as 0.
    return std::max(static_cast<int>(std::lround(width * share)), height);
}

QString UsageBar::accessibleValue(double fraction) {
    // The percentage is cut and not rounded, so 0.999 reads as 99 and 100 appears only when it is
    // reached. Unlike the fill, it is not limited: 1.5 reads as 150.
    const double percent = std::isfinite(fraction) ? std::trunc(fraction * 100) : 0;
    return tr("%1 percent").arg(static_cast<qlonglong>(percent));
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int h = height();
    const qreal radius = h / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 26));
    painter.drawRoundedRect(QRectF(0, 0, width(), h), radius, radius);
    painter.setBrush(fillColor(m_fraction));
    // In a bar narrower than its height, the minimum from fillWidth() would reach past the edge,
    // hence the second limit.
    painter.drawRoundedRect(QRectF(0, 0, std::min(fillWidth(m_fraction, width(), h), width()), h), radius, radius);
}

// --- IconCache -------------------------------------------------------------------------

IconCache& IconCache::shared() {
    static IconCache cache;
    return cache;
}

// Chooses what shares an icon. Plain files share one per extension, so "a.pdf" and "b.pdf" both
// give ".pdf", and folders without an extension share "/dir". Application bundles and folders with
// an extension are keyed by their full path, as they can carry icons of their own. A path that
// cannot be read is treated as a file.
QString IconCache::key(const std::string& path) {
    const QString extension = QString::fromStdString(kestrune::PathUtilities::lowercasedExtension(path));
    if (extension == QStringLiteral("app")) return QString::fromStdString(path);
    // lstat() does not follow links, so a link to a folder is keyed like a file.
    const auto status = kestrune::FileStat::lstat(path);
    if (!status || !status->isDirectory()) return QStringLiteral(".") + extension;
    return extension.isEmpty() ? QStringLiteral("/dir") : QString::fromStdString(path);
}

QIcon IconCache::icon(const std::string& path) {
    const QString cacheKey = key(path);
    const auto found = m_cache.constFind(cacheKey);
    if (found != m_cache.constEnd()) return *found;
    static QFileIconProvider provider;
    // The first path seen for a key settles the icon for all later paths with that key. A fallback
    // icon is stored as well, so the provider is not asked again.
    QIcon icon = provider.icon(QFileInfo(QString::fromStdString(path)));
    if (icon.isNull()) icon = symbolIcon(cacheKey == QStringLiteral("/dir") ? QStringLiteral("folder") : QStringLiteral("doc"));
    m_cache.insert(cacheKey, icon);
    return icon;
}

FileIcon::FileIcon(const std::string& path, int size, QWidget* parent) : QLabel(parent) {
    setFixedSize(size, size);
    setPixmap(IconCache::shared().icon(path).pixmap(size, size));
    setScaledContents(true);
    setAccessibleName(QString());  // hidden from accessibility: the name beside it says it all
}

// Gives the list to step through: the selection when it contains the clicked path, else that path
// alone, and nothing without a click. Paths are matched in standardized form, but a match is
// stored in the clicked spelling, so PreviewWindow::present() can later compare its current path
// with a plain ==.
std::vector<std::string> quickLookItems(const std::optional<std::string>& clicked,
                                        const std::vector<std::string>& selection) {
    if (!clicked) return {};
    const std::string standardized = kestrune::PathUtilities::standardize(*clicked);
    bool found = false;
    std::vector<std::string> items;
    for (const std::string& item : selection) {
        if (kestrune::PathUtilities::standardize(item) == standardized) {
            found = true;
            items.push_back(*clicked);
        } else {
            items.push_back(item);
        }
    }
    if (!found) return {*clicked};
    return items;
}

// --- ScanProgressView -----------------------------------------------------------------

ScanProgressView::ScanProgressView(AppModel& model, QWidget* parent) : QFrame(parent), m_model(model) {
    setObjectName(QStringLiteral("scanProgress"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xea, 0xec, 0xf0));
    setPalette(colours);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    m_icon = new QLabel;
    m_icon->setFixedSize(20, 20);
    layout->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_counts = new QLabel;
    m_counts->setTextFormat(Qt::PlainText);
    QFont small = m_counts->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_counts->setFont(small);
    m_counts->setForegroundRole(QPalette::PlaceholderText);
    m_path = new QLabel;
    m_path->setTextFormat(Qt::PlainText);
    m_path->setFont(small);
    m_path->setForegroundRole(QPalette::PlaceholderText);
    m_path->setMinimumWidth(50);
    // The path label's wish for width is ignored, so a long path cannot widen the window, and the
    // text is shortened to the room there is.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_counts);
    texts->addWidget(m_path);
    layout->addLayout(texts, 1);
    m_pause = new QPushButton;
    m_stop = new QPushButton(tr("Stop"));
    m_stop->setObjectName(QStringLiteral("stopScan"));
    layout->addWidget(m_pause);
    layout->addWidget(m_stop);
    connect(m_pause, &QPushButton::clicked, this, [this] {
        // The button asks the model and does not change its own text; that follows in update()
        // when the model signals the change.
        if (m_model.isPaused()) {
            m_model.resumeScan();
        } else {
            m_model.pauseScan();
        }
    });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.cancelScan(); });
    connect(&model, &AppModel::scanStateChanged, this, &ScanProgressView::update);
    connect(&model, &AppModel::isPausedChanged, this, &ScanProgressView::update);
    update();
}

QString ScanProgressView::countsText(std::int64_t files, std::int64_t folders, std::int64_t bytes,
                                     std::int64_t issues) {
    QString text = tr("%Ln items", nullptr, static_cast<int>(files)) + QStringLiteral(" · ") +
                   tr("%Ln folders", nullptr, static_cast<int>(folders)) + QStringLiteral(" · ") +
                   QString::fromStdString(kestrune::ByteFormat::string(bytes));
    if (issues >= 1) text += QStringLiteral(" · ") + QString::number(issues) + tr(" inaccessible");
    return text;
}

void ScanProgressView::update() {
    const ScanState& state = m_model.scanState();
    setVisible(state.isScanning());
    // While nothing is being scanned the view is hidden and the labels keep their old text, which
    // the next scan overwrites before it is seen.
    if (!state.isScanning()) return;
    const QString name = QString::fromStdString(kestrune::PathUtilities::lastPathComponent(state.root));
    const bool paused = m_model.isPaused();
    m_icon->setPixmap(symbolIcon(paused ? QStringLiteral("pause.circle.fill") : QStringLiteral("magnifyingglass"))
                          .pixmap(20, 20));
    m_title->setText(paused ? tr("Scan paused — %1").arg(name) : tr("Scanning %1…").arg(name));
    const auto& progress = state.progress;
    m_counts->setText(countsText(progress.filesScanned, progress.directoriesScanned, progress.bytesScanned,
                                 progress.issueCount));
    const QString path = QString::fromStdString(progress.currentPath);
    // Before the first layout the label's width says little about its final room, so at least 200
    // pixels are assumed.
    m_path->setText(m_path->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(m_path->width(), 200)));
    m_pause->setText(paused ? tr("Resume") : tr("Pause"));
}

// --- NeedsScanView ------------------------------------------------------------------------

NeedsScanView::NeedsScanView(AppModel& model, const QString& message, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    m_loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar;
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    auto* loadingText = new QLabel(tr("Loading last scan…"));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addStretch();
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch();

    m_empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("magnifyingglass")).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(tr("No Scan Yet"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(message);
    description->setTextFormat(Qt::PlainText);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    auto* scan = new QPushButton(tr("Scan Folder…"));
    scan->setObjectName(QStringLiteral("scanFolderButton"));
    scan->setDefault(true);
    connect(scan, &QPushButton::clicked, this, [this] { m_model.chooseFolderAndScan(); });
    emptyLayout->addStretch();
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(heading);
    emptyLayout->addWidget(description);
    emptyLayout->addWidget(scan, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();

    layout->addWidget(m_loading);
    layout->addWidget(m_empty);
    connect(&model, &AppModel::isRestoringScanChanged, this, &NeedsScanView::update);
    update();
}

void NeedsScanView::update() {
    // Both pages follow the same flag with opposite sense, so exactly one is shown at a time.
    m_loading->setVisible(m_model.isRestoringScan());
    m_empty->setVisible(!m_model.isRestoringScan());
}

// Builds the rename dialog without connecting its buttons or showing it. The field and both
// buttons carry object names, through which a caller can find them with findChild(). The parent
// owns the dialog; without one, the caller does.
QDialog* makeRenameSheet(QWidget* parent) {
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("renameSheet"));
    sheet->setWindowTitle(QObject::tr("Rename"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new QLabel(QObject::tr("Rename"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("renameField"));
    field->setPlaceholderText(QObject::tr("Name"));
    field->setFixedWidth(360);
    column->addWidget(field);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QObject::tr("Cancel"));
    cancel->setObjectName(QStringLiteral("renameCancel"));
    auto* rename = new QPushButton(QObject::tr("Rename"));
    rename->setObjectName(QStringLiteral("renameCommit"));
    rename->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(rename);
    column->addLayout(row);
    return sheet;
}

void closeRenameSheet(QDialog*& sheet) {
    if (!sheet) return;
    QDialog* closing = sheet;
    // The caller's pointer is cleared before hide(), so a handler that comes back here while the
    // dialog closes finds nothing left to do.
    sheet = nullptr;
    closing->hide();
    // Deletion waits for the event loop, so this may be called from a slot of one of the dialog's
    // own buttons.
    closing->deleteLater();
}

// Gives the other columns their ideal widths and the fill column the rest. When that rest would
// fall below `fillMinimum`, the others give way in proportion to their slack, the distance from
// ideal to minimum. With 500 available, a fill minimum of 200 and others of 200 (minimum 100) and
// 200 (minimum 150), 100 pixels are missing: the others become 134 and 166 and the fill column
// gets 200.
void fitColumns(QHeaderView& header, int available, int fill, int fillMinimum, std::span<const ColumnWidth> others) {
    int idealSum = 0;
    int slackSum = 0;
    for (const ColumnWidth& other : others) {
        idealSum += other.ideal;
        slackSum += other.ideal - other.minimum;
    }
    // No column's ideal may be below its minimum: a negative slack sum would give std::clamp a
    // reversed range, which is undefined.
    const int shortfall = std::clamp(idealSum + fillMinimum - available, 0, slackSum);
    int othersWidth = 0;
    int given = 0;
    int slackSeen = 0;
    for (const ColumnWidth& other : others) {
        slackSeen += other.ideal - other.minimum;
        // Rounding the running total and not each share makes the parts add up exactly. In the
        // example the totals are 66 and 100, so the columns give 66 and 34; rounded down one by
        // one they would give 66 and 33 and lose a pixel.
        const int givenSoFar = slackSum > 0 ? shortfall * slackSeen / slackSum : 0;
        const int width = other.ideal - (givenSoFar - given);
        given = givenSoFar;
        header.resizeSection(other.column, width);
        othersWidth += width;
    }
    // Spare width goes to this column: with 800 available in the same example it gets 400. When
    // even the minimums do not fit, it keeps its own minimum and the columns together run wider
    // than the space available.
    header.resizeSection(fill, std::max(fillMinimum, available - othersWidth));
}

}  // namespace stellwick
