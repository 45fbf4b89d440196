/*
 * Builds the small widgets and texts that the uninstaller's screens are put together from. Apart
 * from makeQuestion, which takes a parent, the factories return widgets without one, so the caller
 * must put them in a layout or otherwise own them. Text labels start in plainLabel or elidedLabel,
 * and both pass through applyLabelStyle, which derives size and colour from the application's font
 * and the label's own palette. The badge and the warning box add style sheets tied to object
 * names, so a caller that renames them loses their background.
 */
#include "Stellwick/uninstaller/UninstallerWidgets.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

// Works on copies of the label's font and palette and writes them back at the end. Sizes come from
// the application font, so styling a label twice does not shrink it twice: with a 10 point base,
// caption gives 8.8, tertiaryCaption 8 and title 13.5. Weight and colour are kept unless the style
// sets them, so a headline restyled as body stays semibold. The dimmed colours are the text colour
// at alpha 150 or 100 of 255, which lets them follow light and dark palettes.
void applyLabelStyle(QLabel& label, LabelStyle style) {
    QFont font = label.font();
    QPalette palette = label.palette();
    const QColor text = palette.color(QPalette::WindowText);
    QColor secondary = text;
    secondary.setAlpha(150);
    QColor tertiary = text;
    tertiary.setAlpha(100);
    const double base = QApplication::font().pointSizeF();
    switch (style) {
        case LabelStyle::body: break;
        case LabelStyle::secondary: palette.setColor(QPalette::WindowText, secondary); break;
        case LabelStyle::caption: font.setPointSizeF(base * 0.88); break;
        case LabelStyle::secondaryCaption:
            font.setPointSizeF(base * 0.88);
            palette.setColor(QPalette::WindowText, secondary);
            break;
        case LabelStyle::tertiaryCaption:
            font.setPointSizeF(base * 0.8);
            palette.setColor(QPalette::WindowText, tertiary);
            break;
        case LabelStyle::headline: font.setWeight(QFont::DemiBold); break;
        case LabelStyle::title:
            font.setPointSizeF(base * 1.35);
            font.setWeight(QFont::DemiBold);
            break;
        case LabelStyle::figure:
            font.setWeight(QFont::DemiBold);
            font.setStyleHint(QFont::Monospace);
            break;
    }
    label.setFont(font);
    label.setPalette(palette);
}

// Fixing the format stops QLabel from detecting rich text: a file named "<b>x</b>" shows its
// brackets.
QLabel* plainLabel(const QString& text, LabelStyle style) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    applyLabelStyle(*label, style);
    return label;
}

ElidedLabel* elidedLabel(const QString& text, Qt::TextElideMode mode, LabelStyle style) {
    auto* label = new ElidedLabel(text, mode);
    label->setToolTip(plainToolTip(text));
    // Replaces the policy set by ElidedLabel's constructor. Ignored keeps a long path's size hint
    // from widening the row; the label takes the width it is given and cuts its text to that.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyLabelStyle(*label, style);
    return label;
}

// Reads the bytes as UTF-8. Invalid sequences become replacement characters, so the result is for
// display and not for turning back into a path.
QString fromStd(const std::string& value) { return QString::fromStdString(value); }
QString bytes(std::int64_t value) { return fromStd(kestrune::ByteFormat::string(value)); }

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* symbolLabel(const QString& symbol, int size) {
    auto* label = new QLabel;
    label->setPixmap(symbolIcon(symbol).pixmap(size, size));
    // The box is fixed because an icon may return a pixmap smaller than asked for; centred in it,
    // symbols still line up. Size 14 gives a box of 16 by 16.
    label->setFixedSize(size + 2, size + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QToolButton* toolButton(const QString& symbol, const QString& help) {
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setToolTip(plainToolTip(help));
    // The button has no text, so assistive tools need this name to announce it.
    button->setAccessibleName(help);
    return button;
}

QLabel* capsuleBadge(const QString& text, const QColor& fill) {
    auto* badge = plainLabel(text, LabelStyle::secondaryCaption);
    badge->setObjectName(QStringLiteral("badge"));
    // The selector matches the object name set above, so the two must change together. Alpha is
    // written as 0 to 255, like the other channels.
    badge->setStyleSheet(QStringLiteral("#badge { background: rgba(%1,%2,%3,%4); border-radius: 7px; padding: 1px 5px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alpha()));
    return badge;
}

QWidget* busyIndicator() {
    auto* bar = new QProgressBar;
    // An equal minimum and maximum of 0 switches QProgressBar to its busy animation.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 8);
    return bar;
}

// `objectName` is pasted into the style sheet's selector, so it must be a non-empty, valid
// identifier. An empty list gives a box with just the triangle.
QWidget* warningBox(const QStringList& lines, const QString& objectName) {
    auto* frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("#%1 { background: rgba(255,149,0,26); border-radius: 6px; }").arg(objectName));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 14), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    for (int index = 0; index < lines.size(); ++index) {
        auto* label = plainLabel(lines[index], LabelStyle::caption);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: #a34f00;"));
        if (index == 0) {
            // Starts from the label's current font, so the first line keeps the caption size and
            // only gains weight.
            QFont font = label->font();
            font.setWeight(QFont::DemiBold);
            label->setFont(font);
        }
        column->addWidget(label);
    }
    row->addLayout(column, 1);
    return frame;
}

// The box comes without buttons, and the caller adds them; Qt supplies an OK button if none is
// there when it is shown. Since closing deletes the box, a pointer kept beyond that should be a
// QPointer.
QMessageBox* makeQuestion(const QString& title, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, appDisplayName(), title, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

// The box's own text format covers only its main text. The informative label is created by
// setInformativeText, so it can be looked up only afterwards, by Qt's internal name; if that name
// is not found, the text still appears, but with its format detected by Qt.
void setPlainInformativeText(QMessageBox& box, const QString& text) {
    box.setInformativeText(text);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    }
}

QWidget* makeProtectedContainerBadge() {
    auto* badge = toolButton(QStringLiteral("lock.fill"),
                             QCoreApplication::translate("AppComponentList",
                                                         "The system protects app containers. Give %1 Full Disk "
                                                         "Access to remove it.")
                                 .arg(appDisplayName()));
    badge->setObjectName(QStringLiteral("protectedContainerBadge"));
    // Replaces the long help text that toolButton set as the accessible name; the tooltip keeps
    // it.
    badge->setAccessibleName(QCoreApplication::translate("AppComponentList", "Needs Full Disk Access"));
    return badge;
}



QString administratorRemovalNote() {
    // A free function has no tr() of its own, so the context is named here. Translations are
    // looked up by context and source text, and changing either one loses them.
    return QCoreApplication::translate(
        "UninstallerView",
        "The app is in a folder only an administrator can change, so the system will ask for an administrator’s "
        "password. Moving the app can’t be undone here: to get it back, reinstall it or restore it from the Trash as "
        "an administrator.");
}

}  // namespace stellwick
