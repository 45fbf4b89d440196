/*
 * Gives the application one fixed light look and turns the screens' symbol names into themed
 * icons. applyAppLook installs the style, the palette and the icon theme for the whole process, so
 * it belongs after the application object exists and before icons are requested. An icon request
 * goes from symbolIcon through themeIconName to the constant table, and the name found there is
 * then looked up in the icon theme that applyAppLook selected. The accent colour has a single
 * definition, which the palette reads as well.
 */
#include "Stellwick/app/AppLook.hpp"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QStyleFactory>

namespace stellwick {
namespace {

// Every symbol name the screens use, to an icon of the Adwaita theme.
const QHash<QString, QString>& iconTable() {
    // Built once, on the first call, and shared by later calls; C++ makes that first construction
    // thread-safe. Keys are matched exactly, including case and dots. Several symbols may share
    // one icon, as "folder" and "folder.fill" do, so the table cannot be reversed to get a symbol
    // from an icon. The three names VolumeInfo::symbolName returns ("network", "internaldrive",
    // "externaldrive") are keys here, so renaming one there needs the same change here.
    static const QHash<QString, QString> table = {
        {QStringLiteral("gauge.with.dots.needle.33percent"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("square.grid.3x3.square"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("folder.badge.questionmark"), QStringLiteral("folder-saved-search-symbolic")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("sparkles"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("xmark.app"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("tray.2"), QStringLiteral("view-list-symbolic")},
        {QStringLiteral("chart.xyaxis.line"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("arrow.uturn.backward.circle"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("trash.fill"), QStringLiteral("user-trash-full-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk-usb-symbolic")},
        {QStringLiteral("externaldrive.badge.xmark"), QStringLiteral("drive-harddisk-usb-symbolic")},
        {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("network"), QStringLiteral("network-server-symbolic")},
        {QStringLiteral("icloud"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("line.3.horizontal.decrease.circle.fill"), QStringLiteral("view-more-symbolic")},
        {QStringLiteral("sidebar.right"), QStringLiteral("view-dual-symbolic")},
        {QStringLiteral("menubar.dock.rectangle"), QStringLiteral("user-desktop-symbolic")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("square.grid.3x3"), QStringLiteral("view-app-grid-symbolic")},
        {QStringLiteral("cloud"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("icloud.and.arrow.down"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("emblem-symbolic-link")},
        {QStringLiteral("chart.bar"), QStringLiteral("view-sort-descending-symbolic")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("object-flip-horizontal-symbolic")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("lock.shield"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("chart.pie"), QStringLiteral("x-office-presentation-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("preferences-system-time-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new-symbolic")},
        {QStringLiteral("icloud.slash"), QStringLiteral("network-offline-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("minus"), QStringLiteral("list-remove-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("house"), QStringLiteral("user-home-symbolic")},
        {QStringLiteral("globe.americas.fill"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("wifi.slash"), QStringLiteral("network-wireless-disabled-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic-symbolic")},
        {QStringLiteral("music.note"), QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("archivebox"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("opticaldiscdrive"), QStringLiteral("media-optical-symbolic")},
        {QStringLiteral("shippingbox"), QStringLiteral("system-software-install-symbolic")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("checkbox-checked-symbolic")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("chevron.up.circle"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("chevron.up"), QStringLiteral("pan-up-symbolic")},
        {QStringLiteral("app.dashed"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("lock.trianglebadge.exclamationmark"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("app"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("arrow.up.doc"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("camera-photo-symbolic")},
        {QStringLiteral("hourglass"), QStringLiteral("alarm-symbolic")},
        {QStringLiteral("hammer"), QStringLiteral("system-run-symbolic")},
        {QStringLiteral("tray.full"), QStringLiteral("emblem-documents-symbolic")},
        {QStringLiteral("shippingbox.circle"), QStringLiteral("application-x-addon-symbolic")},
        {QStringLiteral("archivebox.circle"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("iphone"), QStringLiteral("phone-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("clock.badge.exclamationmark"), QStringLiteral("appointment-soon-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("chevron.forward"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("pencil.circle"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove-symbolic")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("bolt.fill"), QStringLiteral("thunderbolt-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-removable-media-symbolic")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other-symbolic")},
        {QStringLiteral("externaldrive.badge.checkmark"), QStringLiteral("drive-multidisk-symbolic")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("exclamationmark.octagon"), QStringLiteral("dialog-error-symbolic")},
        {QStringLiteral("exclamationmark.icloud"), QStringLiteral("dialog-warning-symbolic")},
    };
    // The reference stays valid after the call because the table is static, and being const it can
    // be read without a lock.
    return table;
}

}  // namespace

void applyAppLook(QApplication& application) {
    // The style is set before the palette because switching styles can reset the application's
    // colours. Fusion ships with Qt and draws its controls from the palette, so the colours below
    // take effect whatever the desktop's own style is. The application takes ownership of the
    // created style object, so it must not be deleted here.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Roles that are not set below, such as LinkVisited, keep the values Qt supplies. Backgrounds
    // and their text are set in pairs (Window with WindowText, Base with Text, Button with
    // ButtonText, ToolTipBase with ToolTipText). Changing only one half of a pair can leave dark
    // text on a dark ground or light on light.
    QPalette palette;
    const QColor window(0xf5, 0xf5, 0xf7);
    const QColor text(0x1d, 0x1d, 0x1f);
    const QColor disabledText(0x9a, 0x9a, 0x9f);
    // Without a colour group, setColor writes the role for the active, inactive and disabled
    // states alike. That is why the disabled colours have to be set later.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    // Views with alternating row colours use this for every second row, so it stays close to the
    // white of Base and still leaves the dark text readable.
    palette.setColor(QPalette::AlternateBase, QColor(0xf0, 0xf2, 0xf5));
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text);
    // Placeholder text shares the grey of disabled text, so a change to disabledText alters both.
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfd));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    // From here to Shadow the five roles run from light to dark, with red values of 255, 232, 200,
    // 160 and 96. Styles use them for edges and shadows, so keep that order when changing one, or
    // raised and sunken edges may look reversed.
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(0xe8, 0xe8, 0xec));
    palette.setColor(QPalette::Mid, QColor(0xc8, 0xc8, 0xce));
    palette.setColor(QPalette::Dark, QColor(0xa0, 0xa0, 0xa8));
    palette.setColor(QPalette::Shadow, QColor(0x60, 0x60, 0x68));
    palette.setColor(QPalette::Highlight, accentColor());
    // White on the accent colour has a contrast of about 4.6 to 1, so a lighter accent would make
    // selected text harder to read.
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accentColor());
    // These three must follow the general calls for the same roles, which would otherwise
    // overwrite them. ButtonText, for example, is first 1d1d1f in every state, and then only its
    // disabled state becomes 9a9a9f.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // The application keeps its own copy, so the palette has to be complete by now; later changes
    // to the local object would have no effect. The call is static and reaches the whole
    // application.
    QApplication::setPalette(palette);

    // The current list is read first because setThemeSearchPaths replaces it rather than adding to
    // it, and the existing folders must survive.
    QStringList searchPaths = QIcon::themeSearchPaths();
    // The folder goes last, so icons in the folders already listed are found first. The check
    // keeps a second call from adding it twice. It compares plain text, so an entry written with a
    // trailing slash would not count as the same folder.
    if (!searchPaths.contains(QStringLiteral("/usr/share/icons"))) searchPaths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(searchPaths);
    // The theme is fixed instead of following the desktop's choice because the table's values are
    // Adwaita icon names, which another theme may lack.
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    // Searched when Adwaita lacks a name; hicolor is the common fallback theme on Linux desktops.
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

// An unknown symbol gives an empty string, and value() does not add it to the table. "trash" gives
// "user-trash-symbolic", while "Trash" gives an empty string.
QString themeIconName(const QString& symbolName) {
    return iconTable().value(symbolName);
}

QIcon symbolIcon(const QString& symbolName) {
    const QString name = themeIconName(symbolName);
    // An unmapped symbol ends here with a null icon and no theme lookup. Callers can test isNull()
    // on the result, and an empty themeIconName tells a missing table entry apart from an icon the
    // theme does not have.
    if (name.isEmpty()) return {};
    // The lookup uses the theme set at that moment, so before applyAppLook has run it would search
    // the desktop's theme instead of Adwaita.
    return QIcon::fromTheme(name);
}

// Highlight and Link in the palette both come from here, but the palette stores the colour when
// applyAppLook runs. A value that varied at run time would therefore need the palette to be
// applied again.
QColor accentColor() {
    // Red 31, green 111 and blue 235; with no fourth value the colour is fully opaque.
    return {0x1f, 0x6f, 0xeb};
}

}  // namespace stellwick
