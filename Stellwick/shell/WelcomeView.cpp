/*
 * Shows a short paged introduction in a dialog and decides when it opens. installWelcomeTour()
 * attaches a presenter to the window; when the model's welcome flag is raised, by a Show event
 * before the tour was seen or by other code, the presenter opens the dialog one event-loop turn
 * later. Inside it, showPage() moves between pages and sets the buttons to match. On closing,
 * done() records the tour as seen and the presenter lowers the flag. The two scan buttons close
 * the dialog before they hand over to the model.
 */
#include "Stellwick/shell/WelcomeView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/shell/SectionHelp.hpp"

namespace stellwick {
namespace {

// A symbol in the accent colour.
QPixmap accentSymbol(const QString& name, int size, qreal ratio) {
    QPixmap pixmap = symbolIcon(name).pixmap(QSize(size, size), ratio);
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's transparency and replaces its colour, so only the shape is
    // tinted. The rectangle is in device pixels while the painter counts logical ones: at ratio 2,
    // size 20 gives 40 by 40, and the excess is clipped.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), accentColor());
    return pixmap;
}

// Plain text mode keeps Qt from taking a translated string or the application's name for rich
// text. The label has no parent until a layout takes it in.
QLabel* plainLabel(const QString& text, bool wraps = true) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    return label;
}

// Scales from the given font, so sizes follow the dialog's own: with a 10 point base, 1.55 gives
// 15.5 points and 0.92 gives 9.2.
QFont scaled(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

struct Feature {
    const char* symbol;
    QString title;
    QString text;
};

QWidget* featureRow(const Feature& feature, const QFont& base, qreal ratio) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* symbol = new QLabel;
    symbol->setFixedWidth(28);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setPixmap(accentSymbol(QString::fromLatin1(feature.symbol), 20, ratio));
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    QLabel* title = plainLabel(feature.title);
    title->setFont(scaled(base, 1.0, QFont::Medium));
    QLabel* text = plainLabel(desktopKeys(feature.text));
    text->setFont(scaled(base, 0.92));
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    column->addWidget(text);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addLayout(column, 1);
    return row;
}

// One circle per page, the current one in the accent colour.
class PageDots final : public QWidget {
public:
    explicit PageDots(const WelcomeView& view) : m_view(view) {
        // Each dot is 7 wide with a gap of 6, the same step of 13 that paintEvent() uses. Three
        // pages would need 3 * 7 + 2 * 6 = 33, with dots at 0, 13 and 26.
        setFixedSize(WelcomeView::pageCount * 7 + (WelcomeView::pageCount - 1) * 6, 7);
        setAccessibleName(QObject::tr("Page %1 of %2").arg(1).arg(WelcomeView::pageCount));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int page = 0; page < WelcomeView::pageCount; ++page) {
            QColor color = palette().color(QPalette::PlaceholderText);
            color.setAlphaF(0.35);
            painter.setBrush(page == m_view.page() ? accentColor() : color);
            painter.drawEllipse(QRectF(page * 13, 0, 7, 7));
        }
    }

private:
    const WelcomeView& m_view;
};

}  // namespace

WelcomeView::WelcomeView(AppModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("welcome"));
    setWindowTitle(tr("Welcome to %1").arg(appDisplayName()));
    setFixedSize(560, 430);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* pageArea = new QWidget;
    m_pages = new QStackedLayout(pageArea);
    // The position in the stack is the page number that showPage() uses, so the pages must be
    // added in order.
    for (int page = 0; page < pageCount; ++page) m_pages->addWidget(makePage(page));
    column->addWidget(pageArea, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    m_skip = new QPushButton(tr("Skip"));
    m_skip->setObjectName(QStringLiteral("welcomeSkip"));
    m_skip->setFlat(true);
    // In a dialog a push button is auto-default unless told otherwise, and would take over the
    // Enter key when focused. With that off for Skip and Back, Enter stays with Next.
    m_skip->setAutoDefault(false);
    m_skip->setCursor(Qt::PointingHandCursor);
    m_skip->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px; }").arg(accentColor().name()));
    // On the last page it is gone but keeps its place.
    QSizePolicy keepPlace = m_skip->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_skip->setSizePolicy(keepPlace);
    connect(m_skip, &QPushButton::clicked, this, &QDialog::accept);
    m_dots = new PageDots(*this);
    m_back = new QPushButton(tr("Back"));
    m_back->setObjectName(QStringLiteral("welcomeBack"));
    m_back->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    m_next = new QPushButton;
    m_next->setObjectName(QStringLiteral("welcomeNext"));
    m_next->setDefault(true);
    m_next->setMinimumWidth(100);
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (m_page < pageCount - 1) {
            showPage(m_page + 1);
        } else {
            accept();
        }
    });
    bar->addWidget(m_skip);
    bar->addStretch(1);
    bar->addWidget(m_dots);
    bar->addStretch(1);
    bar->addWidget(m_back);
    bar->addSpacing(4);
    bar->addWidget(m_next);
    column->addLayout(bar);
    // Comes last because showPage() touches the stack, all three buttons and the dots; it also
    // gives the Next button its first text.
    showPage(0);
}

// Builds one page with a header taken from a table and a body chosen by number: 0 lists features,
// 1 offers the two scan buttons, and any other number gets the assurances.
QWidget* WelcomeView::makePage(int page) {
    const QString name = appDisplayName();
    const qreal ratio = devicePixelRatioF();
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("welcomePage%1").arg(page + 1));
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(36, 30, 36, 0);
    column->setSpacing(16);

    struct Header {
        const char* symbol;
        QString title;
        QString subtitle;
    };
    const Header headers[] = {
        {"globe.americas.fill", tr("Welcome to %1").arg(name),
         tr("See what fills your computer, and safely get space back.")},
        {"magnifyingglass", tr("Start with a scan"),
         tr("Most features work from a scan: a read-only pass that measures every file and folder.")},
        {"checkmark.shield", tr("Your files are safe"), tr("%1 is careful by design.").arg(name)},
    };
    // The clamp bounds the index by pageCount, not by the table's size, so the table needs at
    // least pageCount entries. A page number of -1 would give the first header.
    const Header& header = headers[std::clamp(page, 0, pageCount - 1)];
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(14);
    auto* symbol = new QLabel;
    symbol->setFixedWidth(48);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(accentSymbol(QString::fromLatin1(header.symbol), 34, ratio));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = plainLabel(header.title);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setFont(scaled(font(), 1.55, QFont::DemiBold));
    QLabel* subtitle = plainLabel(header.subtitle);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    headerRow->addWidget(symbol, 0, Qt::AlignVCenter);
    headerRow->addLayout(titles, 1);
    column->addLayout(headerRow);
    column->addSpacing(4);

    if (page == 1) {
        column->addWidget(plainLabel(tr("Scan your home folder to see everything that’s yours, or pick a single folder "
                                        "or drive. You can zoom into any folder afterwards without scanning again.")));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        auto* scanHome = new QPushButton(symbolIcon(QStringLiteral("house")), tr("Scan Home Folder"));
        scanHome->setObjectName(QStringLiteral("welcomeScanHome"));
        scanHome->setAutoDefault(false);
        scanHome->setMinimumHeight(34);
        scanHome->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                               "border-radius: 6px; padding: 6px 16px; }")
                                    .arg(accentColor().name()));
        connect(scanHome, &QPushButton::clicked, this, &WelcomeView::scanHome);
        auto* choose = new QPushButton(tr("Choose a Folder…"));
        choose->setObjectName(QStringLiteral("welcomeChooseFolder"));
        choose->setAutoDefault(false);
        choose->setMinimumHeight(34);
        connect(choose, &QPushButton::clicked, this, &WelcomeView::chooseFolder);
        buttons->addWidget(scanHome);
        buttons->addWidget(choose);
        buttons->addStretch(1);
        column->addLayout(buttons);
        QLabel* note = plainLabel(tr("A home folder with many files can take a few minutes. You can keep using the app "
                                     "while it scans, and pause or stop it at any time."));
        note->setFont(scaled(font(), 0.92));
        note->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(note);
    } else {
        std::vector<Feature> features;
        if (page == 0) {
            features.push_back({"square.grid.3x3.square", tr("Disk Explorer"), tr("Find which folders and files use the most space.")});
            features.push_back({"doc.on.doc", tr("Duplicate Finder"), tr("Spot identical copies, whatever their names.")});
            features.push_back({"sparkles", tr("Smart Cleanup"), tr("Review old downloads, installers, large files and more.")});
            features.push_back({"tray.2", tr("File Organizer"), tr("Tidy folders with rules you preview before anything moves.")});
        } else {
            features.push_back({"trash", tr("Nothing is deleted permanently"),
                                tr("Removed files go to the Trash, and ⌥⌘Z undoes the last operation.")});
            features.push_back({"eye", tr("You review before anything changes"),
                                tr("Cleanup, duplicate removal and organizing show you the list first. Automatic "
                                   "organizing is off unless you turn it on.")});
            features.push_back({"lock.shield", tr("System and app files are protected"),
                                tr("The system, app data and folders managed by developer tools are never suggested.")});
            features.push_back({"wifi.slash", tr("Nothing leaves your computer"),
                                tr("No account, no network connections, no tracking. Scan history stays on this computer.")});
        }
        for (const Feature& feature : features) column->addWidget(featureRow(feature, font(), ratio));
    }
    column->addStretch(1);
    return widget;
}

// The number is clamped and stored first, since the rest is derived from it. With three pages, 2
// is the last: Skip is hidden, Back is shown and Next reads Get Started. Asking for 3 would give
// the same.
void WelcomeView::showPage(int page) {
    m_page = std::clamp(page, 0, pageCount - 1);
    m_pages->setCurrentIndex(m_page);
    const bool last = m_page == pageCount - 1;
    m_skip->setVisible(!last);
    m_back->setVisible(m_page > 0);
    m_next->setText(last ? tr("Get Started") : tr("Next"));
    m_dots->setAccessibleName(tr("Page %1 of %2").arg(m_page + 1).arg(pageCount));
    m_dots->update();
}

// accept(), reject(), Escape and closing the window all end up here. The setting is written before
// QDialog::done() emits finished, so it already holds when the presenter reacts.
void WelcomeView::done(int result) {
    // However the tour goes away, it opens by itself no more.
    m_model.settings().setHasSeenWelcome(true);
    QDialog::done(result);
}

void WelcomeView::scanHome() {
    // The presenter makes the dialog delete itself on closing, so the model is taken out first and
    // no member is used after accept().
    AppModel& model = m_model;
    accept();
    // Outside a sandbox the home folder is scanned at once. Inside one the user has to pick it, a
    // turn later so that the tour closes first; without a choice no scan starts.
    if (!model.environment().sandboxed) {
        model.startScan(model.home());
        return;
    }
    QPointer<AppModel> app(&model);
    QTimer::singleShot(0, &model, [app] {
        if (!app) return;
        const auto folder = app->chooseFolder(tr("Scan"), tr("Choose your home folder to scan it."), app->home());
        if (folder) app->startScan(*folder);
    });
}

// Keeps the order of scanHome(): take the model, close the tour, then open the chooser a turn
// later. If the model is destroyed meanwhile, nothing runs.
void WelcomeView::chooseFolder() {
    AppModel& model = m_model;
    accept();
    QPointer<AppModel> app(&model);
    QTimer::singleShot(0, &model, [app] {
        if (app) app->chooseFolderAndScan();
    });
}

namespace {

// Opens the tour while the model asks for it; closing it clears the request.
// The tour opens a turn after the request: the window's Show event comes
// before the window is mapped, and a dialog mapped first would lie beneath it.
class WelcomePresenter final : public QObject {
public:
    // The window is the parent, so the presenter goes when it does. follow() is called once by
    // hand in case the flag was raised before the signal was connected.
    WelcomePresenter(AppModel& model, QWidget& window) : QObject(&window), m_model(model), m_window(window) {
        window.installEventFilter(this);
        connect(&model, &AppModel::showWelcomeChanged, this, &WelcomePresenter::follow);
        follow();
    }

protected:
    // Only raises the flag; the opening itself follows from the signal. The event is passed on, so
    // the window still handles its own showing.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show && !m_model.settings().hasSeenWelcome()) {
            m_model.setShowWelcome(true);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Brings the dialog in line with the flag both ways. Lowering it closes an open tour through
    // reject(), which also records it as seen; raising it while one is open changes nothing.
    void follow() {
        if (!m_model.showWelcome()) {
            if (m_view) m_view->reject();
            return;
        }
        if (m_view) return;
        QTimer::singleShot(0, this, &WelcomePresenter::present);
    }

    void present() {
        // Still asked for, and not opened by an earlier turn.
        if (!m_model.showWelcome() || m_view) return;
        auto* view = new WelcomeView(m_model, &m_window);
        // The dialog frees itself after closing, and m_view, a QPointer, then becomes null, which
        // lets a later request open a new one.
        view->setAttribute(Qt::WA_DeleteOnClose);
        connect(view, &QDialog::finished, this, [this] { m_model.setShowWelcome(false); });
        m_view = view;
        view->open();
    }

    AppModel& m_model;
    QWidget& m_window;
    QPointer<WelcomeView> m_view;
};

}  // namespace

// The pointer is not kept because the window owns the presenter. Call this once for each window: a
// second call would add another presenter with its own dialog.
void installWelcomeTour(AppModel& model, QWidget& window) { new WelcomePresenter(model, window); }

}  // namespace stellwick
