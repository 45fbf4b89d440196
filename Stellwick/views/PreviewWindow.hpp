#pragma once

#include <QDialog>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace stellwick {

class InlinePreview;

// The application's one preview window, "Preview": one file at a time out of
// the list of shown items its section gave, stepped through with the arrow
// keys (Left or Up: the previous item, Right or Down: the next one). The
// section holding it hears of every step and of the close, so its model's
// preview item (and its selection) follows the window. A section that shows
// a file takes the window from any other one, which hears that it closed.
// GUI thread only.
class PreviewWindow final : public QDialog {
    Q_OBJECT
public:
    using Stepped = std::function<void(const std::string& path)>;

    // The window; null until something is shown, and again once the window
    // it was a dialog of is gone.
    [[nodiscard]] static PreviewWindow* instance();

    // Shows `path` for `owner` among `shown`, the owner's list of shown items
    // (`quickLookItems`: the whole list when it holds the path, else the path
    // alone). Called again by the same owner while the window shows `path`
    // with a list that no longer holds it, the item that took its place is
    // shown (the next one still listed, else the one before) and `stepped`
    // hears of it; an empty list closes the window. No path closes the window
    // when `owner` holds it, and then `closed` does not run.
    static void present(QObject* owner, const std::optional<std::string>& path, const std::vector<std::string>& shown,
                     Stepped stepped, std::function<void()> closed);

    [[nodiscard]] QObject* owner() const { return m_owner; }
    [[nodiscard]] const std::vector<std::string>& items() const { return m_items; }
    [[nodiscard]] std::size_t position() const { return m_position; }
    [[nodiscard]] const std::string& path() const;
    // Shows the item `delta` places on; false at either end of the list.
    bool step(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    PreviewWindow();
    void place(const std::vector<std::string>& items, std::size_t position);
    void release();
    void tellStepped();

    QPointer<QObject> m_owner;
    Stepped m_stepped;
    std::function<void()> m_closed;
    std::vector<std::string> m_items;
    std::size_t m_position = 0;
    InlinePreview* m_preview = nullptr;
    QLabel* m_counter = nullptr;
};

}  // namespace stellwick
