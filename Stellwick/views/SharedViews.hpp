#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <span>
#include <string>
#include <vector>

class QDialog;
class QFont;
class QHeaderView;
class QPushButton;
class QToolButton;

namespace stellwick {

class AppModel;

// A titled container with a rounded, bordered background.
class Card final : public QFrame {
    Q_OBJECT
public:
    Card(const QString& title, const QString& symbol, QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A figure with its label below it.
class Metric final : public QWidget {
    Q_OBJECT
public:
    Metric(const QString& label, const QString& value, const QColor& tint, QWidget* parent = nullptr);
    void setValue(const QString& value);
    // A label that names its figure takes the figure's number: "1 Group".
    void setLabel(const QString& label);
    [[nodiscard]] QString label() const;

private:
    QLabel* m_value = nullptr;
    QLabel* m_label = nullptr;
};

// How full something is, as a capsule filled from the leading edge.
class UsageBar final : public QWidget {
    Q_OBJECT
public:
    explicit UsageBar(double fraction = 0, int height = 6, QWidget* parent = nullptr);
    void setFraction(double fraction);
    [[nodiscard]] double fraction() const { return m_fraction; }
    [[nodiscard]] QSize sizeHint() const override;

    // The accent colour below 0.75, orange below 0.9, red from 0.9 on.
    [[nodiscard]] static QColor fillColor(double fraction);
    // The fill's width: never narrower than the bar is high, so a tiny share
    // still shows as a dot. Non-finite and negative fractions count as 0.
    [[nodiscard]] static int fillWidth(double fraction, int width, int height);
    // "75 percent" for 0.756.
    [[nodiscard]] static QString accessibleValue(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    int m_height = 6;
};

// File icons from the desktop theme, shared per extension, one for all plain
// folders and one per package or application. GUI thread only.
class IconCache final {
public:
    static IconCache& shared();
    // "app" items and folders with an extension key by their path; other
    // folders by "/dir"; anything else, and what cannot be read, by "." and
    // its lower-cased extension.
    [[nodiscard]] static QString key(const std::string& path);
    [[nodiscard]] QIcon icon(const std::string& path);

private:
    QHash<QString, QIcon> m_cache;
};

// The icon of a file or folder, square, from the shared cache.
class FileIcon final : public QLabel {
    Q_OBJECT
public:
    FileIcon(const std::string& path, int size, QWidget* parent = nullptr);
};

// What Preview pages through for a clicked item: the selection with the
// clicked item in its place when the item belongs to it, else the item alone.
[[nodiscard]] std::vector<std::string> quickLookItems(const std::optional<std::string>& clicked,
                                                      const std::vector<std::string>& selection);

// The strip above the screen while a scan runs: what is scanned, the counts,
// Pause or Resume and Stop. Hidden at any other time.
class ScanProgressView final : public QFrame {
    Q_OBJECT
public:
    explicit ScanProgressView(AppModel& model, QWidget* parent = nullptr);

    // "12,345 items · 1,204 folders · 3.2 GB · 7 inaccessible"
    [[nodiscard]] static QString countsText(std::int64_t files, std::int64_t folders, std::int64_t bytes,
                                            std::int64_t issues);

private:
    void update();

    AppModel& m_model;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_path = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
};

// What a screen shows without a tree: "Loading last scan…" while the last
// scan is restored, else an invitation to scan a folder.
class NeedsScanView final : public QWidget {
    Q_OBJECT
public:
    NeedsScanView(AppModel& model, const QString& message, QWidget* parent = nullptr);

private:
    void update();

    AppModel& m_model;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
};

// Doubles "&" so Qt never reads a name as holding a shortcut mark.
[[nodiscard]] QString escapedMnemonic(const QString& text);
// The undo bar floats over a screen's bottom edge: its height and its
// distance from that edge, the room a screen keeps clear while it shows.
inline constexpr int undoBarClearance = 68;

// Adds to `column` the room a screen keeps clear at its bottom edge while the
// undo bar shows there: shown while `shows()` holds, asked again at each
// `changed` of `sender`. Named "undoRoom".
template <typename Sender, typename Signal, typename Shows>
QWidget* addUndoRoom(QBoxLayout* column, const Sender* sender, Signal changed, Shows shows) {
    auto* room = new QWidget;
    room->setObjectName(QStringLiteral("undoRoom"));
    room->setFixedHeight(undoBarClearance);
    column->addWidget(room);
    room->setVisible(shows());
    QObject::connect(sender, changed, room, [room, shows] { room->setVisible(shows()); });
    return room;
}

// A name on one line: each line break in it (a file name may hold one)
// shown as "⏎", so a row never splits into two clipped lines.
[[nodiscard]] QString singleLineName(const QString& name);
// `text` that no wrapped line breaks inside (a path in a sentence): its
// characters joined with invisible word joiners.
[[nodiscard]] QString unbreakable(const QString& text);
// `text` in at most `maxLines` lines of `width` in `font`, wrapped at word
// boundaries (within a word only when it fills a line). Where `text` holds
// `whole` (a name or a path), that stays on one line, cut in the middle when
// it is wider than a line. When more text remains, the last line ends in
// "…". Draw each line from its own baseline, so that no line's box clips a
// descender or an underscore.
[[nodiscard]] QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines,
                                       const QString& whole = {});
// A tooltip that shows `text` as written: Qt takes a tooltip that looks like
// markup (a name such as "<b>a</b>.txt") for rich text.
[[nodiscard]] QString plainToolTip(const QString& text);

// The rename sheet's widgets on `parent`: a "Rename" heading, the name field
// "renameField" and the buttons "renameCancel" and "renameCommit" (the
// default). The caller fills the field and connects the buttons.
[[nodiscard]] QDialog* makeRenameSheet(QWidget* parent);
// Hides `sheet`, if any, and sets it to null before the sheet goes away
// later: the close may come from one of the sheet's own buttons.
void closeRenameSheet(QDialog*& sheet);

// One column's widths in a table whose filling column takes the free width.
struct ColumnWidth {
    int column;
    int minimum;
    int ideal;
};
// Sizes the columns for `available` pixels: the others keep their ideal
// widths while the filling column gets at least `fillMinimum`; when it would
// not, they give up width toward their own minimums, each by its share of
// what they can give; past that the table scrolls sideways.
void fitColumns(QHeaderView& header, int available, int fill, int fillMinimum, std::span<const ColumnWidth> others);

}  // namespace stellwick
