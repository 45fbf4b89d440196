#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace stellwick {

class BackgroundWork;

// The selected file shown in place of the chart: an image file's picture,
// decoded off the GUI thread, else its icon, name and kind. Setting the same
// path again reloads nothing. GUI thread only.
class InlinePreview final : public QWidget {
    Q_OBJECT
public:
    explicit InlinePreview(QWidget* parent = nullptr);
    ~InlinePreview() override;

    void setPath(const std::string& path);
    [[nodiscard]] const std::string& path() const { return m_path; }
    // The decoded picture, once it arrived; none for files without one.
    [[nodiscard]] const std::optional<QImage>& image() const { return m_image; }

signals:
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_path;
    std::optional<QImage> m_image;
    std::unique_ptr<BackgroundWork> m_work;  // last member: stopped first
};

}  // namespace stellwick
