/*
 * Shows facts and sizes for one or several paths in a dialog whose body is thrown away and built
 * again whenever something new is known. The constructor draws a first body with neither details
 * nor sizes, then queues loadDetails() and startMeasuring() for the event loop. A worker thread
 * measures the paths in order and posts each result to the GUI thread, which stores it in m_sizes
 * and calls rebuild(). The body is made from m_paths, m_details and m_sizes alone, so a rebuild
 * may come at any moment of that sequence. The free functions turn measurements and kinds into
 * text, and presentFileInfoSheets() opens a sheet when AppModel holds a request.
 */
#include "Stellwick/fileexplorer/FileInfoSheet.hpp"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/uninstaller/FootprintMeasurer.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/fileexplorer/FileExplorerSymbols.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

namespace {

// The most names buildMany() lists. With 11 paths it shows 8 lines and then "and 3 more", while
// the total size and the kind summary still cover all 11.
constexpr std::size_t listedNames = 8;

QString bytes(std::int64_t count) { return QString::fromStdString(kestrune::ByteFormat::string(count)); }

// Long date and short time in the user's default locale. An absent time is passed on as it is, so
// fileDateText() decides what stands for it.
QString dateText(const std::optional<double>& seconds) {
    return fileDateText(seconds, QLocale().dateFormat(QLocale::LongFormat) + QStringLiteral(" ") +
                                     QLocale().timeFormat(QLocale::ShortFormat));
}

// Plain text is set explicitly because file names and application names land here: a name such as
// "<b>x</b>" must appear as written, not as markup. The text can be selected with the mouse for
// copying.
QLabel* valueLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Dimmed text for captions and side notes. It is plain text for the same reason as valueLabel(),
// but neither wraps nor can be selected unless the caller changes that.
QLabel* secondary(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

// The Exec line's words with the file in place of its field code; quoting
// as desktop entries write it. No shell ever reads the line.
QStringList execArguments(const QString& exec, const std::string& path) {
    // The line is split into words first and the path put in afterwards, so spaces or quotes in
    // the path cannot split it. For example, viewer --title "My File" %f with /tmp/a b.txt gives
    // four arguments: viewer, --title, My File and /tmp/a b.txt.
    QStringList words;
    QString word;
    bool quoted = false;
    // Kept apart from word being empty, so that a pair of quotes with nothing between them still
    // counts as an argument, an empty one.
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // Inside quotes a backslash makes the next character literal, so an escaped quote does not
        // end the quoted part. Outside quotes, or as the last character, the backslash is kept
        // like any other character.
        if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it, so it is added here.
    if (inWord) words << word;
    QStringList arguments;
    bool placed = false;
    const QString file = QString::fromStdString(path);
    for (const QString& each : words) {
        if (each == QLatin1String("%f") || each == QLatin1String("%F") || each == QLatin1String("%u") ||
            each == QLatin1String("%U")) {
            // The file goes in at the first file code. Later ones are dropped, so the application
            // is not given the same file twice.
            if (!placed) arguments << file;
            placed = true;
        } else if (each.size() == 2 && each.startsWith(QLatin1Char('%'))) {
            continue;  // %i, %c, %k and the deprecated codes
        } else {
            arguments << QString(each).replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
    }
    // An Exec line without a file code gets the file as its last argument: viewer becomes viewer
    // and the path.
    if (!placed) arguments << file;
    return arguments;
}

}  // namespace

// The logical size appears twice, rounded and as an exact count grouped by the locale, followed by
// the allocated size. With partial set the figures are a lower bound, and the text says so.
QString measuredSizeText(std::int64_t logical, std::int64_t allocated, bool partial) {
    QString text = bytes(logical) + QStringLiteral(" (") + QLocale().toString(static_cast<qlonglong>(logical)) +
                   QObject::tr(" bytes), ") + bytes(allocated) + QObject::tr(" on disk");
    return partial ? QObject::tr("At least ") + text : text;
}

// An empty optional means that no result has arrived yet, which differs from a measurement that
// came back as unavailable. Known and partial share one text and differ in the "At least " in
// front.
QString infoSizeText(const std::optional<kestrune::SizeMeasurement>& measurement) {
    using Kind = kestrune::SizeMeasurement::Kind;
    if (!measurement) return QObject::tr("Calculating…");
    switch (measurement->kind) {
    case Kind::known:
    case Kind::partial:
        return measuredSizeText(measurement->measured.logical, measurement->measured.allocated,
                                measurement->kind == Kind::partial);
    case Kind::unavailable: return QObject::tr("Couldn’t be read");
    default: return QStringLiteral("—");
    }
}

// Adds up what has been measured so far, so the total grows while the worker is still running.
// With 100 and 50 logical bytes known and a third path not in the map yet, it gives "At least"
// 150; once the third arrives as known, the sum is exact.
QString infoTotalSizeText(const std::vector<std::string>& paths,
                          const std::map<std::string, kestrune::SizeMeasurement>& sizes) {
    std::int64_t logical = 0;
    std::int64_t allocated = 0;
    bool any = false;
    bool exact = true;
    for (const std::string& path : paths) {
        const auto found = sizes.find(path);
        // A path without a result makes the sum inexact just as a result of another kind does.
        // This is tested before the path is skipped below, or a missing path would go unnoticed.
        if (found == sizes.end() || found->second.kind != kestrune::SizeMeasurement::Kind::known) exact = false;
        if (found == sizes.end()) continue;
        if (const auto footprint = found->second.footprint()) {
            logical += footprint->logical;
            allocated += footprint->allocated;
            any = true;
        }
    }
    if (!any) return QObject::tr("Calculating…");
    return measuredSizeText(logical, allocated, !exact);
}

// A vector instead of a map keeps the kinds in the order they first appear in paths, and the
// stable sort keeps that order among equal counts. Folder, Plain text, Folder is counted as 2 and
// 1, so Folder comes first. Paths without details, or with an empty kind, are not counted.
QString infoKindSummary(const std::vector<std::string>& paths, const std::map<std::string, FileDetails>& details) {
    std::vector<std::pair<QString, int>> counts;
    for (const std::string& path : paths) {
        const auto found = details.find(path);
        const QString kind = found == details.end() ? QString() : found->second.kind;
        if (kind.isEmpty()) continue;
        auto existing = std::find_if(counts.begin(), counts.end(), [&](const auto& pair) { return pair.first == kind; });
        if (existing == counts.end()) {
            counts.emplace_back(kind, 1);
        } else {
            ++existing->second;
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList parts;
    for (const auto& [kind, count] : counts) parts << QString::number(count) + QLatin1Char(' ') + kind;
    // The C locale joins with commas only; its texts are English, so is the list.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    return locale.createSeparatedList(parts);
}

FileInfoSheet::FileInfoSheet(AppModel& app, std::vector<std::string> paths, DesktopApplications applications,
                             QWidget* parent)
    : QDialog(parent), m_app(app), m_paths(std::move(paths)), m_applications(std::move(applications)) {
    setObjectName(QStringLiteral("fileInfo"));
    setWindowTitle(tr("Information"));
    setFixedWidth(460);
    // The first word is the program and the rest go to it as a list, so no quoting is needed. The
    // process is started detached and does not depend on the sheet staying open.
    launch = [](const DesktopApplication& application, const std::string& path) {
        const QStringList arguments = execArguments(application.exec, path);
        if (arguments.isEmpty()) return;
        QProcess::startDetached(arguments.front(), arguments.mid(1));
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // An empty placeholder: rebuild() swaps m_content for the new body, so a widget must already
    // be in the layout when it first runs.
    m_content = new QWidget;
    column->addWidget(m_content);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 0, 20, 20);
    auto* reveal = new QPushButton(tr("Reveal in File Manager"));
    reveal->setObjectName(QStringLiteral("infoReveal"));
    connect(reveal, &QPushButton::clicked, this, [this] { m_app.revealInFileManager(m_paths); });
    auto* done = new QPushButton(tr("Done"));
    done->setObjectName(QStringLiteral("infoDone"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(reveal);
    footer->addStretch(1);
    footer->addWidget(done);
    column->addLayout(footer);
    rebuild();  // first drawn without details: "Calculating…"
    // Queued so that the constructor returns before any file is read, and rows() right after
    // construction has no details yet. The sheet is the context object, so the call is dropped if
    // the sheet is destroyed first.
    QMetaObject::invokeMethod(this, [this] {
        loadDetails();
        startMeasuring();
    }, Qt::QueuedConnection);
    // Closing in any way stops what is still measured.
    connect(this, &QDialog::finished, this, [this] { m_worker.request_stop(); });
}

// m_worker is destroyed before the other members, which requests a stop and joins. Destruction
// therefore waits until the measurement in progress has returned, also when the sheet goes away
// without finished being emitted.
FileInfoSheet::~FileInfoSheet() = default;

// Reads the details of all paths on the GUI thread and redraws once at the end, not once per path.
void FileInfoSheet::loadDetails() {
    for (const std::string& path : m_paths) m_details[path] = loadFileDetails(path, m_app.home(), m_applications);
    rebuild();
}

// The worker gets its own copy of the paths and never touches the sheet's members. Results arrive
// one by one in the order of m_paths.
void FileInfoSheet::startMeasuring() {
    // Reading this pointer on the worker is sound because the sheet's destructor joins the thread
    // before the QObject part is destroyed.
    QPointer<FileInfoSheet> self(this);
    m_worker = std::jthread([self, paths = m_paths](std::stop_token stop) {
        // A measurer of this opening only: nothing is taken from an earlier
        // sheet. What another file system holds is left out, as the scan
        // leaves it, so the sheet and the scan agree on a folder's size.
        kestrune::FootprintMeasurer measurer([] { return std::chrono::system_clock::now(); },
                                             std::chrono::seconds(600),
                                             kestrune::FootprintMeasurer::OtherDevices::leftOut);
        for (const std::string& path : paths) {
            if (stop.stop_requested()) return;
            auto measurement = measurer.measurement(path, false, stop);
            if (!measurement) continue;  // cancelled: the loop ends at its test
            QMetaObject::invokeMethod(
                self.data(),
                [self, path, measurement = std::move(*measurement)] {
                    if (!self) return;
                    // Runs on the GUI thread, the one place where m_sizes is written, so the map
                    // needs no lock. The signal comes after the rebuild, so a listener that calls
                    // rows() sees the new size.
                    self->m_sizes[path] = measurement;
                    self->rebuild();
                    emit self->measured();
                },
                Qt::QueuedConnection);
        }
    });
}

// Needs at least one path, since buildMany() reads the first. With five paths all measured it runs
// seven times: once from the constructor, once after the details and once per size. m_rows is
// cleared first because the build methods append to it.
void FileInfoSheet::rebuild() {
    m_rows.clear();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 6);
    column->setSpacing(14);
    if (m_paths.size() == 1) {
        buildOne(column, m_paths.front());
    } else {
        buildMany(column);
    }
    // The layout hands back the old item to its caller, who deletes it.
    delete layout()->replaceWidget(m_content, content);
    // replaceWidget() only takes the old body out of the layout. It would stay a visible child of
    // the sheet if it were not deleted here.
    delete m_content;
    m_content = content;
    // The height the sheet's own width needs, with the new content counted
    // (the layout passes over a child not shown yet): adjustSize() gives the
    // minimum height, and a wrapped value would lose its last line.
    content->show();
    layout()->activate();
    // heightForWidth() returns -1 when nothing in the layout depends on the width; the minimum
    // size hint then decides the height.
    resize(width(), std::max(heightForWidth(width()), minimumSizeHint().height()));
}

// Until loadDetails() has run, this shows the name, Size and Where. Everything that depends on
// FileDetails waits for a later rebuild.
void FileInfoSheet::buildOne(QVBoxLayout* column, const std::string& path) {
    const auto details = m_details.find(path);
    const bool read = details != m_details.end();
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(IconCache::shared().icon(path).pixmap(48, 48));
    header->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    std::string name = kestrune::PathUtilities::lastPathComponent(path);
    // A path with no last component, the root folder, is titled "/" so that the heading is not
    // blank.
    auto* title = valueLabel(QString::fromStdString(name.empty() ? "/" : name));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    names->addWidget(title);
    if (read) names->addWidget(secondary(details->second.kind));
    header->addLayout(names, 1);
    column->addLayout(header);
    column->addWidget(divider());

    // Puts the same pairs into the grid and into m_rows, so rows() reports what is on screen. It
    // is called once for each of the two blocks.
    auto addGrid = [this, column](const std::vector<std::pair<QString, QString>>& rows) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(6);
        int row = 0;
        for (const auto& [label, value] : rows) {
            QLabel* caption = secondary(label);
            caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
            caption->setMinimumWidth(90);  // both grids' values start at one line
            grid->addWidget(caption, row, 0);
            grid->addWidget(valueLabel(value), row, 1);
            m_rows.emplace_back(label, value);
            ++row;
        }
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
    };
    const auto size = m_sizes.find(path);
    std::vector<std::pair<QString, QString>> general;
    general.emplace_back(tr("Size"), infoSizeText(size == m_sizes.end() ? std::nullopt
                                                                        : std::optional(size->second)));
    // The file count comes from the measurement, not from the details, so this row needs both. The
    // count is narrowed to int because the plural form of tr() takes one.
    if (read && details->second.isFolder && size != m_sizes.end()) {
        if (const auto footprint = size->second.footprint()) {
            general.emplace_back(tr("Contains"), tr("%Ln files", nullptr, static_cast<int>(footprint->files)));
        }
    }
    // The enclosing folder, with the home folder shortened, and not the path itself.
    general.emplace_back(tr("Where"), QString::fromStdString(kestrune::PathUtilities::abbreviatingHome(
                                          kestrune::PathUtilities::parentPath(path), m_app.home())));
    if (read) {
        const FileDetails& facts = details->second;
        // Original and Last opened are left out when there is nothing to show, while Created and
        // Modified always have a row.
        if (facts.linkTarget) general.emplace_back(tr("Original"), *facts.linkTarget);
        general.emplace_back(tr("Created"), dateText(facts.created));
        general.emplace_back(tr("Modified"), dateText(facts.modified));
        if (facts.lastOpened) general.emplace_back(tr("Last opened"), dateText(facts.lastOpened));
    }
    addGrid(general);
    if (!read) return;
    const FileDetails& facts = details->second;
    column->addWidget(divider());
    std::vector<std::pair<QString, QString>> more;
    // Owner and Group keep their row with a dash when unknown. The rows after them appear only if
    // the fact is there or the flag is set.
    more.emplace_back(tr("You can"), facts.access);
    more.emplace_back(tr("Owner"), facts.owner.value_or(QStringLiteral("—")));
    more.emplace_back(tr("Group"), facts.group.value_or(QStringLiteral("—")));
    if (facts.permissions) more.emplace_back(tr("Permissions"), *facts.permissions);
    if (facts.isLocked) more.emplace_back(tr("Locked"), tr("Yes"));
    if (facts.isHidden) more.emplace_back(tr("Hidden"), tr("Yes, in File Manager"));
    if (facts.isCloudOnly) more.emplace_back(tr("Stored"), tr("In the cloud only"));
    addGrid(more);
    // Plain folders and links have no "Opens with" line. A package is a folder too, but is opened
    // by an application like a file, so it goes on.
    if ((facts.isFolder && !facts.isPackage) || facts.linkTarget) return;
    column->addWidget(divider());
    auto* opens = new QHBoxLayout;
    opens->addWidget(secondary(tr("Opens with")));
    if (!facts.defaultApp) {
        opens->addWidget(secondary(tr("No app")));
        // This line is laid out by hand and not through addGrid(), so it has to be added to m_rows
        // separately.
        m_rows.emplace_back(tr("Opens with"), tr("No app"));
    } else {
        opens->addWidget(valueLabel(facts.defaultApp->name));
        m_rows.emplace_back(tr("Opens with"), facts.defaultApp->name);
    }
    opens->addStretch(1);
    if (!facts.otherApps.empty()) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("openWith"));
        button->setText(tr("Open With"));
        button->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button);
        for (const DesktopApplication& application : facts.otherApps) {
            // The action holds its own copies of the application and the path. launch is looked up
            // when the action is chosen, so a launcher set after the menu was built is still used,
            // and an empty one does nothing.
            menu->addAction(escapedMnemonic(application.name), this, [this, application, path] {
                if (launch) launch(application, path);
            });
        }
        button->setMenu(menu);
        opens->addWidget(button);
    }
    column->addLayout(opens);
}

// Shows the count, the kinds, the total size and a short list of names. The kind summary is empty
// until the details are read.
void FileInfoSheet::buildMany(QVBoxLayout* column) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(explorerIcon(QStringLiteral("doc.on.doc")).pixmap(40, 40));
    icon->setFixedWidth(48);
    header->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* count = valueLabel(QString::number(m_paths.size()) + tr(" items"));
    QFont bold = count->font();
    bold.setBold(true);
    count->setFont(bold);
    names->addWidget(count);
    QLabel* summary = secondary(infoKindSummary(m_paths, m_details));
    summary->setWordWrap(true);
    names->addWidget(summary);
    header->addLayout(names, 1);
    column->addLayout(header);
    column->addWidget(divider());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    std::vector<std::pair<QString, QString>> rows{{tr("Size"), infoTotalSizeText(m_paths, m_sizes)}};
    const std::string parent = kestrune::PathUtilities::parentPath(m_paths.front());
    // "Where" is shown only if all paths share one parent: /a/x and /a/y give /a, while /a/x and
    // /b/y give no row.
    const bool oneFolder = std::all_of(m_paths.begin(), m_paths.end(), [&](const std::string& path) {
        return kestrune::PathUtilities::parentPath(path) == parent;
    });
    if (oneFolder) {
        rows.emplace_back(tr("Where"),
                          QString::fromStdString(kestrune::PathUtilities::abbreviatingHome(parent, m_app.home())));
    }
    int row = 0;
    for (const auto& [label, value] : rows) {
        QLabel* caption = secondary(label);
        caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(caption, row, 0);
        grid->addWidget(valueLabel(value), row++, 1);
        m_rows.emplace_back(label, value);
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addWidget(divider());

    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    // Read again at each rebuild. It chooses the figure in the list below; the total above shows
    // both sizes.
    const bool allocated = m_app.settings().useAllocatedSize();
    for (std::size_t i = 0; i < m_paths.size() && i < listedNames; ++i) {
        const std::string& path = m_paths[i];
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* small = new QLabel;
        small->setPixmap(IconCache::shared().icon(path).pixmap(16, 16));
        line->addWidget(small);
        auto* name = new QLabel;
        name->setTextFormat(Qt::PlainText);
        const QString text = QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path));
        // Shortened in the middle to at most 300 pixels, which keeps the start of the name and its
        // extension readable. texts() returns the shortened form.
        name->setText(name->fontMetrics().elidedText(text, Qt::ElideMiddle, 300));
        line->addWidget(name);
        line->addStretch(1);
        const auto size = m_sizes.find(path);
        // A path not measured yet shows its name alone; the size joins it at a later rebuild.
        if (size != m_sizes.end()) {
            if (const auto footprint = size->second.footprint()) {
                line->addWidget(secondary(bytes(allocated ? footprint->allocated : footprint->logical)));
            }
        }
        list->addLayout(line);
    }
    if (m_paths.size() > listedNames) {
        list->addWidget(secondary(tr("and ") + QString::number(m_paths.size() - listedNames) + tr(" more")));
    }
    column->addLayout(list);
}

std::vector<std::pair<QString, QString>> FileInfoSheet::rows() const { return m_rows; }

// Searches m_content and everything nested in it, so the footer buttons are not included. Labels
// that hold only an icon have no text and are passed over.
QStringList FileInfoSheet::texts() const {
    QStringList result;
    for (QLabel* label : m_content->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) result << label->text();
    }
    return result;
}

// The connection lives as long as window, which is also the parent of the sheets. A change that
// leaves no request opens nothing.
void presentFileInfoSheets(AppModel& app, QWidget* window) {
    QObject::connect(&app, &AppModel::infoRequestChanged, window, [&app, window] {
        const auto& request = app.infoRequest();
        if (!request) return;
        auto* sheet = new FileInfoSheet(app, request->paths,
                                        DesktopApplications(app.environment().desktopConfigFolders,
                                                            app.environment().desktopDataFolders),
                                        window);
        // The sheet deletes itself on closing, so no pointer to it is kept.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        const QUuid id = request->id;
        QObject::connect(sheet, &QDialog::finished, &app, [&app, id] {
            // Only the request this sheet was opened for is cleared. If a newer one has taken its
            // place, its id differs and it is left alone.
            if (app.infoRequest() && app.infoRequest()->id == id) app.setInfoRequest(std::nullopt);
        });
        // open() returns at once instead of waiting for the sheet, which is why the clearing is
        // tied to finished.
        sheet->open();
    });
}

}  // namespace stellwick
