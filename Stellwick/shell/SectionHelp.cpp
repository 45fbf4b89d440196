/*
 * Supplies the help text of each sidebar section and shows it in a popover under a toolbar button.
 * Texts start in sectionHelpContent with Mac key symbols, and SectionHelpView passes them through
 * desktopKeys on their way into its labels. Whether the popover is open is decided in AppModel:
 * the button, a changed selection and the welcome link all set showSectionHelp, and its change
 * signal runs showOrHidePopover, which builds or drops the popover. When Qt closes the popover by
 * itself, eventFilter reports that back to the model. m_popover is cleared before a hide or a
 * report, so one close doesn't set off another.
 */
#include "Stellwick/shell/SectionHelp.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"

namespace stellwick {

// Works from left to right: text between two matches is copied unchanged, and a run of symbols
// with the character after it becomes a list joined by "+". In "(⇧⌘O), to start" the match is ⇧⌘O,
// which turns into Ctrl+Shift+O, while the brackets stay.
QString desktopKeys(const QString& text) {
    // Group 1 takes a whole run of symbols, group 2 the key if one follows directly. The key may
    // be missing, so the lone ⌥ in "hold ⌥ to copy" still matches and becomes Alt. A lone symbol
    // needs a space after it in the help text, or the next character is taken for its key.
    static const QRegularExpression combination(QStringLiteral("([⌃⌥⇧⌘]+)(\\S?)"));
    QString result;
    qsizetype last = 0;
    auto matches = combination.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        result += text.mid(last, match.capturedStart() - last);
        const QString modifiers = match.captured(1);
        QStringList parts;
        // Parts are added in a fixed order, whatever the order of the symbols, so ⌘⌥Z gives
        // Ctrl+Alt+Z just as ⌥⌘Z does. Command and Control share one test, so a combination
        // holding both doesn't show Ctrl twice.
        if (modifiers.contains(u'⌘') || modifiers.contains(u'⌃')) parts << QStringLiteral("Ctrl");
        if (modifiers.contains(u'⌥')) parts << QStringLiteral("Alt");
        if (modifiers.contains(u'⇧')) parts << QStringLiteral("Shift");
        if (!match.captured(2).isEmpty()) parts << match.captured(2);
        result += parts.join(u'+');
        last = match.capturedEnd();
    }
    // Adds what follows the last match. Without a match, last is still 0 and the whole text comes
    // back as it was.
    return result + text.mid(last);
}

// The strings keep their Mac symbols, so a caller that shows them has to run them through
// desktopKeys. They are translated at each call and so follow the language installed at that
// moment. The switch has no default, which lets a compiler that checks enum switches point out a
// section without a case; such a section would get no summary, tips or note.
SectionHelpContent sectionHelpContent(SidebarSection section) {
    // Replaces %1 in a tip of recovery and of settings. That happens after translation, so a
    // translator can place the name where the sentence needs it. Each arg() applies only to the
    // one string before it.
    const QString name = appDisplayName();
    SectionHelpContent content;
    switch (section) {
        case SidebarSection::dashboard:
            // The braces follow the struct's order: summary, tips, note. With std::nullopt as the
            // note the view leaves out the whole note row.
            content = {QObject::tr("An overview of your drives and of the latest scan."),
                       {QObject::tr("Click Scan next to a drive, or Scan Folder… (⇧⌘O), to start."),
                        QObject::tr("Click a slice or legend entry in Storage by Type to see that type’s largest files and folders."),
                        QObject::tr("Click any folder or file to open it in Disk Explorer.")},
                       std::nullopt};
            break;
        case SidebarSection::analyzer:
            content = {QObject::tr("Shows what uses space in the scanned folder, as a sortable table and a chart: a treemap "
                                   "where each rectangle’s area is its size, or a sunburst where each ring is a folder level."),
                       {QObject::tr("Double-click a folder to zoom in; use ⌘↑, Enclosing Folder or the path bar to zoom out."),
                        QObject::tr("Click an item in the chart to find it in the list. Press Space for Preview."),
                        QObject::tr("Right-click for Rename, Copy To, Move To and New Folder. Drag items onto a folder to "
                                    "move them; hold ⌥ to copy."),
                        QObject::tr("Highlight Type dims everything except one kind of file."),
                        QObject::tr("Size on Disk switches between space used on disk and file length.")},
                       QObject::tr("Scanning only reads. Move to Trash always asks first and is blocked for protected "
                                   "locations, and ⌥⌘Z undoes the last operation.")};
            break;
        case SidebarSection::explorer:
            content = {QObject::tr("Browse, preview and manage files, with folder sizes from the latest scan."),
                       {QObject::tr("Double-click a folder (or press Return or ⌘↓) to open it; ⌘↑ goes up."),
                        QObject::tr("Press Space for Preview. Drag files onto a folder to move them; hold ⌥ to copy."),
                        QObject::tr("Right-click for Rename, Copy To, Move To and Find Duplicates Here.")},
                       QObject::tr("Files are never overwritten, deletions go to the Trash, and ⌥⌘Z undoes the last operation.")};
            break;
        case SidebarSection::duplicates:
            content = {QObject::tr("Finds files with exactly the same contents, whatever their names, by comparing sizes, "
                                   "content samples and a SHA-256 fingerprint."),
                       {QObject::tr("Check the scanned folder, or Choose Folder… to check another."),
                        QObject::tr("Auto-select picks extra copies (keep oldest, newest, or copies in preferred folders); "
                                    "adjust the ticks by hand."),
                        QObject::tr("Review & Move to Trash re-checks every file right before moving it.")},
                       QObject::tr("One copy is always kept. Files that apps and developer tools manage (Pods, "
                                   "node_modules…) are skipped by default and never auto-selected.")};
            break;
        case SidebarSection::cleanup:
            content = {QObject::tr("Suggests space you can reclaim: old downloads, installers, disk images, large or old "
                                   "files, screenshots, temporary files and empty folders."),
                       {QObject::tr("Pick a category to see its items, sorted by size."),
                        QObject::tr("Tick what you want to remove and review the total."),
                        QObject::tr("Adjust thresholds (what counts as large or old) in Settings.")},
                       QObject::tr("Nothing is removed without your review, everything goes to the Trash, and system and "
                                   "app data are never suggested.")};
            break;
        case SidebarSection::uninstaller:
            content = {QObject::tr("Removes an app, and the files it keeps on your computer if you choose."),
                       {QObject::tr("Choose an app. Its temporary files are included; your settings and personal data are "
                                    "kept unless you turn on Remove settings and personal data."),
                        QObject::tr("Files shared with other apps, or not proven to be the app’s, are shown but never "
                                    "removed. Show All Files lists everything and why."),
                        QObject::tr("Quit the app, then click Uninstall. Everything selected goes to the Trash.")},
                       QObject::tr("Nothing is deleted outright: it all goes to the Trash. Apps installed by the package "
                                   "manager, Flatpak or Snap aren’t listed; apps and AppImages in the Applications "
                                   "folders are.")};
            break;
        case SidebarSection::organizer:
            content = {QObject::tr("Tidies folders with rules: where to look, which files match, and what to do with them."),
                       {QObject::tr("Add a rule, or add one of the Sample Rules. Combine conditions such as type, name, "
                                    "size and date. Rows of the same type match any; different types must all match."),
                        QObject::tr("Under Preview & Run, choose the selected rule or all rules that are on, then click "
                                    "Preview (Dry Run): it lists every change, conflict and skipped file without changing "
                                    "anything. A rule that’s off can be previewed, but only rules that are on can run."),
                        QObject::tr("Run moves only the files in the preview; ⌥⌘Z undoes it.")},
                       QObject::tr("Files are never overwritten. Automatic rules only run when automation is on in "
                                   "Settings and the rule is marked automatic.")};
            break;
        case SidebarSection::history:
            content = {QObject::tr("Every scan is saved on this computer, so you can see how folders and drives grow over time."),
                       {QObject::tr("Choose two scans to compare which folders grew or shrank."),
                        QObject::tr("Charts show total size and space by type across scans."),
                        QObject::tr("Fast-growing folders also appear in Smart Cleanup.")},
                       std::nullopt};
            break;
        case SidebarSection::recovery:
            content = {QObject::tr("Every copy, move, rename and item sent to the Trash is listed here, with whether it can "
                                   "still be put back."),
                       {QObject::tr("Search or filter, then select items or a whole batch and click Restore. You see what "
                                    "will happen before anything changes."),
                        QObject::tr("If something else now has the original name, you can put the item back under a new name."),
                        QObject::tr("Items emptied from the Trash, or removed with administrator rights, can’t be restored "
                                    "by %1.")
                            .arg(name)},
                       QObject::tr("Nothing is ever overwritten, and each item is checked again right before it’s "
                                   "restored. Clearing the history doesn’t touch any files.")};
            break;
        case SidebarSection::settings:
            content = {QObject::tr("Preferences for sizes, hidden files, cleanup thresholds, folder access and automation."),
                       {QObject::tr("Protected folders are never offered for cleanup, duplicate removal or organizing."),
                        QObject::tr("Folder access lists folders %1 may open; remove any you no longer want it to use.").arg(name)},
                       std::nullopt};
            break;
    }
    return content;
}

namespace {

// Plain text is set because a QLabel otherwise guesses the format and could read a string with
// tags as rich text. The label starts without a parent and gets its owner when its layout joins
// that of the view.
QLabel* wrappingLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Scales the widget's own font, so the smaller text keeps following the desktop's font size: 10 pt
// becomes 9.2 pt. The font has to be sized in points, as one sized in pixels reports -1 here.
QFont calloutFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    return font;
}

}  // namespace

// Builds everything once for the given section and doesn't follow the model afterwards, so another
// section needs a new view.
SectionHelpView::SectionHelpView(SidebarSection section, std::function<void()> onShowWelcome, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("sectionHelpView"));
    // Wrapped labels need a known width to work out their height, and the popover's size depends
    // on it. Less the 16 px margins on both sides, 308 px remain for the content.
    setFixedWidth(340);
    const SectionHelpContent content = sectionHelpContent(section);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon(symbolName(section)).pixmap(18, 18));
    auto* titleLabel = new QLabel(title(section));
    titleLabel->setObjectName(QStringLiteral("sectionHelpTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont headline = titleLabel->font();
    headline.setBold(true);
    titleLabel->setFont(headline);
    heading->addWidget(symbol);
    heading->addWidget(titleLabel, 1);
    column->addLayout(heading);

    QLabel* summary = wrappingLabel(desktopKeys(content.summary));
    summary->setObjectName(QStringLiteral("sectionHelpSummary"));
    column->addWidget(summary);

    auto* tips = new QVBoxLayout;
    tips->setSpacing(6);
    // The size of the tips with the system's fixed-width family: the single digits then take equal
    // room, and the tips beside them start at the same distance from the edge.
    QFont digits = calloutFont(*this);
    digits.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    for (qsizetype index = 0; index < content.tips.size(); ++index) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* number = new QLabel(QStringLiteral("%1.").arg(index + 1));
        number->setFont(digits);
        number->setForegroundRole(QPalette::PlaceholderText);
        number->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        QLabel* text = wrappingLabel(desktopKeys(content.tips[index]));
        text->setObjectName(QStringLiteral("sectionHelpTip"));
        text->setFont(calloutFont(*this));
        // Top alignment keeps the number beside the first line of a tip that wraps; the stretch of
        // 1 below gives the tip all the remaining width.
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        tips->addLayout(row);
    }
    column->addLayout(tips);

    if (content.note) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* shield = new QLabel;
        shield->setPixmap(symbolIcon(QStringLiteral("checkmark.shield")).pixmap(14, 14));
        QLabel* note = wrappingLabel(desktopKeys(*content.note));
        note->setObjectName(QStringLiteral("sectionHelpNote"));
        note->setFont(calloutFont(*this));
        note->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(shield, 0, Qt::AlignTop);
        row->addWidget(note, 1);
        column->addLayout(row);
    }

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* welcome = new QPushButton(tr("Show Welcome Tour"));
    welcome->setObjectName(QStringLiteral("showWelcomeTour"));
    welcome->setFlat(true);
    welcome->setCursor(Qt::PointingHandCursor);
    welcome->setFont(calloutFont(*this));
    // Makes the button look like a link. The accent colour is read once, which is enough for a
    // view that is built anew at each opening of the popover.
    welcome->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                               .arg(accentColor().name()));
    // The callback may be empty, and then a click does nothing; calling an empty std::function
    // would throw.
    connect(welcome, &QPushButton::clicked, this, [onShowWelcome = std::move(onShowWelcome)] {
        if (onShowWelcome) onShowWelcome();
    });
    column->addWidget(welcome, 0, Qt::AlignLeft);
}

// Keeps the model by reference, so the model has to outlive the button. The closing
// followSelection() only sets the texts, as there is no popover yet.
SectionHelpButton::SectionHelpButton(AppModel& model, QWidget* parent) : QToolButton(parent), m_model(model) {
    setObjectName(QStringLiteral("sectionHelp"));
    setIcon(symbolIcon(QStringLiteral("info.circle")));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    // Only flips the flag. The popover itself opens or closes when showSectionHelpChanged comes
    // back to showOrHidePopover.
    connect(this, &QToolButton::clicked, this, [this] { m_model.setShowSectionHelp(!m_model.showSectionHelp()); });
    connect(&model, &AppModel::selectionChanged, this, &SectionHelpButton::followSelection);
    connect(&model, &AppModel::showSectionHelpChanged, this, &SectionHelpButton::showOrHidePopover);
    followSelection();
}

SectionHelpButton::~SectionHelpButton() {
    if (m_popover) {
        // Removed first, so that no event of the popover's end reaches eventFilter, which would
        // write to the model while the button is being taken down. As a child the popover would be
        // deleted anyway, but only by the base class, after this class's members are gone.
        m_popover->removeEventFilter(this);
        delete m_popover;
    }
}

// Sees the popover's events before the popover does. showOrHidePopover removes the filter before
// its own hide(), so a Hide that arrives here wasn't started there. The event is not swallowed but
// passed on to the base class.
bool SectionHelpButton::eventFilter(QObject* watched, QEvent* event) {
    // Closed from outside (a click elsewhere, Escape): the model follows.
    if (watched == m_popover && event->type() == QEvent::Hide) {
        QFrame* popover = m_popover;
        // Cleared before the model is told: setShowSectionHelp(false) can lead back to
        // showOrHidePopover through the signal, which then finds nothing left to close.
        m_popover = nullptr;
        popover->removeEventFilter(this);
        // Deferred because the popover is still being sent this very Hide event and must exist
        // until it has been handled.
        popover->deleteLater();
        m_model.setShowSectionHelp(false);
    }
    return QToolButton::eventFilter(watched, event);
}

SidebarSection SectionHelpButton::section() const { return m_model.selection().value_or(SidebarSection::dashboard); }

// The text is set although the button shows only its icon, since the accessible name is taken from
// it. An open popover is closed through the model, so that flag and popover stay in step, and it
// isn't reopened for the new section.
void SectionHelpButton::followSelection() {
    setText(tr("About %1").arg(title(section())));
    setAccessibleName(text());
    setToolTip(tr("How %1 works").arg(title(section())));
    // A popover of the previous section closes with it.
    if (m_popover) m_model.setShowSectionHelp(false);
}

// Brings the popover into line with the flag. It can be called when both already agree: false
// without a popover and true with one change nothing.
void SectionHelpButton::showOrHidePopover() {
    if (!m_model.showSectionHelp()) {
        if (m_popover) {
            QFrame* popover = m_popover;
            // Pointer and filter go before hide(), or eventFilter would take the Hide for a close
            // from outside. Deletion is deferred because this also runs during a click on the
            // welcome button inside the popover.
            m_popover = nullptr;
            popover->removeEventFilter(this);
            popover->hide();
            popover->deleteLater();
        }
        return;
    }
    if (m_popover) return;
    // With Qt::Popup it is a window of its own despite its parent, so the move() below takes
    // screen coordinates; the parent still owns it.
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("sectionHelpPopover"));
    // A click on this button while open only closes it.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<AppModel> model(&m_model);
    // Help is closed first, so that the popup is out of the way before the welcome tour is asked
    // for. The popover is hidden during this click but deleted only later by the event loop, so
    // the callback finishes while its view still exists.
    layout->addWidget(new SectionHelpView(section(), [model] {
        if (!model) return;
        model->setShowSectionHelp(false);
        model->setShowWelcome(true);
    }));
    // Needed before the placing, which centres the popover by its width: with a button 32 px wide
    // and a popover of 340 px, x starts at 16 - 170 = -154 from the button's left edge.
    popover->adjustSize();
    // Below the button, inside the screen.
    QPoint place = mapToGlobal(QPoint(width() / 2 - popover->width() / 2, height() + 4));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // On an area from 0 to 1919, a popover 340 px wide can start at 1579 at most. The inner
        // max matters when the popover is wider than the area: std::clamp requires the upper bound
        // not to be under the lower, and the popover then starts at the left edge.
        place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - popover->width())));
    }
    popover->move(place);
    popover->installEventFilter(this);
    // Stored before show(), so that eventFilter recognises the popover from the moment it appears.
    m_popover = popover;
    popover->show();
}

}  // namespace stellwick
