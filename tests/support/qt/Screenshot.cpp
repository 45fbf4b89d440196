/*
 * Saves a picture of a widget for people to look at, creating the target folder when needed.
 */
#include "tests/support/qt/Screenshot.hpp"

#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace stellwick::testing {

QString saveScreenshot(QWidget& widget, const QString& name) {
    QString folder = qEnvironmentVariable("STELLWICK_SCREENSHOT_DIR");
    // A variable set to an empty text counts as unset.
    if (folder.isEmpty()) folder = QStringLiteral(STELLWICK_SCREENSHOT_DIR);
    if (!QDir().mkpath(folder)) return {};
    widget.ensurePolished();
    // Pending layout and style events are handled first, so the picture shows their outcome.
    QApplication::processEvents();
    const QPixmap picture = widget.grab();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return picture.save(path, "PNG") ? path : QString();
}

}  // namespace stellwick::testing
