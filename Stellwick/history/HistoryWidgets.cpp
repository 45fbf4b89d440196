/*
 * Supplies what the history cards share: icons, text sizes, a card that rebuilds its content, and
 * the actions offered for a path. A rebuild is either asked for through scheduleRefresh, which
 * waits for the event loop, or run at once by refresh; both let the subclass's fill build a new
 * content widget before the old one is dropped. The path buttons and the context menu use the same
 * tests and lead to the same calls on AppModel and HistoryModel. Buttons reflect the disk and the
 * current tree as they were when built, whereas the menu tests them at each request.
 */
#include "Stellwick/history/HistoryWidgets.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kestrune/foundation/FileStat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/StatusColors.hpp"

namespace stellwick {

QIcon historyIcon(const QString& symbolName) { return symbolIcon(symbolName); }

QString scanDateText(std::chrono::system_clock::time_point date) { return abbreviatedDateTime(date); }

void setTextSize(QWidget& widget, TextSize size) {
    QFont font = widget.font();
    // A font set in pixels reports a point size of -1, so 10 stands in for it. The base is the
    // application font, not the widget's own, so repeated calls do not compound: from 10 points
    // the sizes are 8.5, 9.5, 10 and 13.5.
    const double base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10;
    switch (size) {
        case TextSize::caption: font.setPointSizeF(base * 0.85); break;
        case TextSize::callout: font.setPointSizeF(base * 0.95); break;
        case TextSize::body: font.setPointSizeF(base); break;
        case TextSize::title:
            font.setPointSizeF(base * 1.35);
            font.setWeight(QFont::DemiBold);
            break;
    }
    widget.setFont(font);
}

QLabel* makeLabel(const QString& text, TextSize size, bool secondary) {
    // Created without a parent: the caller owns the label until a layout or widget takes it.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    setTextSize(*label, size);
    if (secondary) useSecondaryColor(*label);
    return label;
}

// --- HistoryCard ----------------------------------------------------------------------

HistoryCard::HistoryCard(const QString& title, const QString& symbol, QWidget* parent) : QWidget(parent) {
    // The holder stays for the card's lifetime and only the content inside it is exchanged. No
    // content is built here, because fill is pure virtual and the derived part does not exist yet;
    // refresh has to run later.
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(title, symbol, holder);
    // The card draws the shared table's icons only: its empty icon label gets ours.
    for (QLabel* label : card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // The icon's label is recognised by having no text, which leaves a label showing the title
        // alone.
        if (label->text().isEmpty()) label->setPixmap(historyIcon(symbol).pixmap(16, 16));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

void HistoryCard::scheduleRefresh() {
    // Three signals in one turn of the event loop set one timer and cause one rebuild.
    if (m_scheduled) return;
    m_scheduled = true;
    // Passing the card as context drops the call if the card is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // A direct refresh in the meantime has cleared the flag and already shown the newest
        // state, so the waiting timer does nothing.
        if (m_scheduled) refresh();
    });
}

void HistoryCard::refresh() {
    // Cleared before fill runs, so a change reported during the rebuild schedules another one and
    // is not lost.
    m_scheduled = false;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    fill(*column);
    if (m_content) {
        // Deleted later: the rebuild may come from a control inside the old content.
        // Taken out of the card at once, so nothing finds it among the card's children.
        m_holder->removeWidget(m_content);
        // A widget without a parent is a window of its own, so it is hidden before it is detached.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = content;
    // Adding it to the layout also makes the holder its parent and owner.
    m_holder->addWidget(content);
}

// --- Path actions ------------------------------------------------------------------------

bool itemExists(const std::string& path) { return kestrune::FileStat::lstat(path).has_value(); }

bool isFolder(const std::string& path) {
    const auto stat = kestrune::FileStat::lstat(path);
    // A path that cannot be read gives no stat and so counts as no folder.
    return stat && stat->isDirectory();
}

namespace {

bool isInCurrentScan(const AppModel& app, const std::string& path) {
    // Before there is a tree no path belongs to the scan, and the explorer action is left out.
    return app.tree() && app.tree()->index(path).has_value();
}

QToolButton* iconButton(const QString& symbol, const QString& help) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(historyIcon(symbol));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(plainToolTip(help));
    // The button shows no text, so the help text also names it for assistive tools.
    button->setAccessibleName(help);
    return button;
}

// Shared by the buttons and the menu so their wording stays the same; being functions, they are
// translated at each call.
QString revealText() { return QObject::tr("Reveal in File Manager"); }
QString historyText() { return QObject::tr("Show Size History"); }
QString explorerText() { return QObject::tr("Show in Disk Explorer"); }

}  // namespace

QWidget* makePathButtons(AppModel& app, HistoryModel& history, const std::string& path) {
    // Callers must check for null before adding the result to a layout.
    if (!itemExists(path)) return nullptr;
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("pathButtons"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* reveal = iconButton(QStringLiteral("magnifyingglass"), revealText());
    // The path is captured by value because the click comes long after this call has returned. The
    // receiver as context ends the connection when either side is destroyed.
    QObject::connect(reveal, &QToolButton::clicked, &app, [&app, path] { app.revealInFileManager({path}); });
    row->addWidget(reveal);
    if (isFolder(path)) {
        auto* trend = iconButton(QStringLiteral("chart.line.uptrend.xyaxis"), historyText());
        QObject::connect(trend, &QToolButton::clicked, &history, [&history, path] { history.loadFolderTrend(path); });
        row->addWidget(trend);
    }
    if (isInCurrentScan(app, path)) {
        auto* explorer = iconButton(QStringLiteral("chart.pie"), explorerText());
        QObject::connect(explorer, &QToolButton::clicked, &app, [&app, path] { app.showInAnalyzer(path); });
        row->addWidget(explorer);
    }
    return buttons;
}

void fillPathActions(QMenu& menu, AppModel& app, HistoryModel& history, const std::string& path) {
    if (!itemExists(path)) {
        // A disabled entry explains the missing actions, where an empty menu would show nothing.
        menu.addAction(QObject::tr("This item no longer exists"))->setEnabled(false);
        return;
    }
    QObject::connect(menu.addAction(revealText()), &QAction::triggered, &app,
                     [&app, path] { app.revealInFileManager({path}); });
    if (isInCurrentScan(app, path)) {
        QObject::connect(menu.addAction(explorerText()), &QAction::triggered, &app,
                         [&app, path] { app.showInAnalyzer(path); });
    }
    if (isFolder(path)) {
        QObject::connect(menu.addAction(historyText()), &QAction::triggered, &history,
                         [&history, path] { history.loadFolderTrend(path); });
    }
}

void attachPathActions(QWidget& widget, AppModel& app, HistoryModel& history, const std::string& path) {
    widget.setContextMenuPolicy(Qt::CustomContextMenu);
    // Each call adds a connection, so attach once per widget; a second call would open a second
    // menu after the first. The app and the model are held by reference and must outlive the
    // widget.
    QObject::connect(&widget, &QWidget::customContextMenuRequested, &widget,
                     [&widget, &app, &history, path](const QPoint& point) {
                         QMenu menu(&widget);
                         fillPathActions(menu, app, history, path);
                         // Blocks until the menu closes, which is why the menu can live on the
                         // stack.
                         menu.exec(widget.mapToGlobal(point));
                     });
}

}  // namespace stellwick
