/*
 * Runs the one shared preview dialog. present() decides whether the caller already holds the
 * window, takes it over from another owner or gives it up; place() then sets list, position,
 * picture, title and counter together. Steps go through place() and tellStepped(), and a close by
 * the user goes through done(). The owner and its two handlers belong together and are cleared by
 * release(), and handlers are copied before they run, because they may call present() again.
 */
#include "Stellwick/views/PreviewWindow.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/views/InlinePreview.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

// Made again when the window it belonged to went away.
QPointer<PreviewWindow>& theWindow() {
    static QPointer<PreviewWindow> window;
    return window;
}

// The place of `path` in `items`, compared as standardized paths.
std::optional<std::size_t> placeOf(const std::vector<std::string>& items, const std::string& path) {
    const std::string wanted = kestrune::PathUtilities::standardize(path);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (kestrune::PathUtilities::standardize(items[i]) == wanted) return i;
    }
    return std::nullopt;
}

}  // namespace

PreviewWindow::PreviewWindow() {
    setObjectName(QStringLiteral("previewWindow"));
    setFocusPolicy(Qt::StrongFocus);
    resize(640, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    m_preview = new InlinePreview;
    column->addWidget(m_preview, 1);
    m_counter = new QLabel;
    m_counter->setObjectName(QStringLiteral("previewCounter"));
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setAlignment(Qt::AlignCenter);
    column->addWidget(m_counter);
}

PreviewWindow* PreviewWindow::instance() { return theWindow(); }

const std::string& PreviewWindow::path() const {
    static const std::string none;
    return m_items.empty() ? none : m_items[m_position];
}

void PreviewWindow::present(QObject* owner, const std::optional<std::string>& path, const std::vector<std::string>& shown,
                         Stepped stepped, std::function<void()> closed) {
    PreviewWindow* window = theWindow();
    // A null owner never counts as holding: m_owner is also null after release() or once the owner
    // is destroyed, and the two would otherwise compare equal.
    const bool held = window && window->isVisible() && window->m_owner == owner && owner != nullptr;
    if (!path) {
        if (held) {
            window->release();
            window->hide();
        }
        return;
    }
    if (!window) {
        window = new PreviewWindow;
        theWindow() = window;
    }
    if (!held && window->isVisible() && window->m_closed) {
        // Another section held the window: it hears that its preview closed.
        const std::function<void()> previous = window->m_closed;
        // Released before the handler runs, so if the former owner answers with present() and no
        // path, it no longer holds the window and cannot hide it.
        window->release();
        previous();
    }
    if (held && !window->m_items.empty() && window->path() == *path && !placeOf(shown, *path)) {
        // The shown item left the list: the next one still listed takes its place.
        const std::vector<std::string> before = window->m_items;
        std::optional<std::size_t> next;
        // Searches forward from the old position, then backward. With a, b, c, d showing b and a
        // new list of a, d, it tries c, then finds d at index 1.
        for (std::size_t i = window->m_position + 1; i < before.size() && !next; ++i) next = placeOf(shown, before[i]);
        for (std::size_t i = window->m_position; i-- > 0 && !next;) next = placeOf(shown, before[i]);
        // Nothing of the old list is left: the same position is kept, limited to the new end, so
        // position 4 in a list of 3 becomes 2.
        if (!next && !shown.empty()) next = std::min(window->m_position, shown.size() - 1);
        if (!next) {
            const std::function<void()> ended = window->m_closed;
            window->release();
            window->hide();
            if (ended) ended();
            return;
        }
        // The new handlers go in first, so tellStepped() reaches the one just passed.
        window->m_stepped = std::move(stepped);
        window->m_closed = std::move(closed);
        window->place(shown, *next);
        window->tellStepped();
        return;
    }
    if (!held && owner) {
        // An owner that goes away while holding the window takes it along.
        connect(owner, &QObject::destroyed, window, [window] {
            // A QPointer is already cleared when destroyed() is emitted, so a set m_owner means
            // that another owner has the window by now.
            if (window->m_owner) return;
            window->release();
            window->hide();
        });
    }
    if (auto* section = qobject_cast<QWidget*>(owner); section && window->parentWidget() != section->window()) {
        // A dialog of the window the section is in: it stays above it and goes with it.
        window->setParent(section->window(), Qt::Dialog);
    }
    window->m_owner = owner;
    window->m_stepped = std::move(stepped);
    window->m_closed = std::move(closed);
    const std::vector<std::string> items = quickLookItems(path, shown);
    window->place(items, placeOf(items, *path).value_or(0));
    // setParent() hides a widget, so a window that was visible before the change of parent is
    // shown again here.
    if (!window->isVisible()) window->show();
}

bool PreviewWindow::step(int delta) {
    // Signed arithmetic lets a step back from 0 give -1, which the range check refuses, instead of
    // wrapping round.
    const auto target = static_cast<std::ptrdiff_t>(m_position) + delta;
    if (!m_owner) return false;
    if (m_items.empty() || target < 0 || target >= static_cast<std::ptrdiff_t>(m_items.size())) return false;
    place(m_items, static_cast<std::size_t>(target));
    tellStepped();
    return true;
}

void PreviewWindow::place(const std::vector<std::string>& items, std::size_t position) {
    // List and position must be set before path() is used below, as it indexes one with the other;
    // a non-empty list needs a position inside it.
    m_items = items;
    m_position = position;
    m_preview->setPath(path());
    setWindowTitle(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path())));
    m_counter->setVisible(m_items.size() > 1);
    m_counter->setText(tr("%1 of %2").arg(m_position + 1).arg(m_items.size()));
}

void PreviewWindow::tellStepped() {
    // A copy: the owner answers by showing the item again, which replaces the handler.
    const Stepped stepped = m_stepped;
    // The path is copied too, since path() refers into m_items, which the handler may replace.
    if (stepped) stepped(std::string(path()));
}

void PreviewWindow::release() {
    m_owner = nullptr;
    m_stepped = nullptr;
    m_closed = nullptr;
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            step(-1);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            step(1);
            return;
        case Qt::Key_Space:
            // For a visible dialog, close() ends in reject() and so in done(), which tells the
            // owner.
            close();  // Space closes the window it opened
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void PreviewWindow::done(int result) {
    // The handler runs last, with the window released and hidden, so it may present something new
    // at once.
    const std::function<void()> closed = m_closed;
    release();
    QDialog::done(result);
    if (closed) closed();
}

}  // namespace stellwick
