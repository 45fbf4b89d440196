/*
 * Builds the settings page as one scrolling column of group boxes and keeps its controls in step
 * with AppSettings and AppModel. The check boxes, pickers and threshold rows made here follow one
 * loop: a user action calls a setter, and the setting's change signal reads the value back into
 * the control. They listen to clicked, activated and stepped, which setting a control from code
 * does not cause, so reading back does not write again. The folder lists are cleared and rebuilt
 * whole. Settings and model are held by reference and must outlive the page.
 */
#include "Stellwick/settings/SettingsView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

#include "Kestrune/cleanup/CleanupConfiguration.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/views/AutomationQuestion.hpp"
#include "Stellwick/views/ChartColors.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

// Adds one step and stops at the largest int64 instead of overflowing. The test subtracts the step
// from the limit, so the check itself cannot overflow as long as the step is not negative. At the
// limit the result equals the value, which is what makes StepperRow disable its plus button.
std::int64_t sizeStepUp(std::int64_t value, std::int64_t step) {
    if (value > std::numeric_limits<std::int64_t>::max() - step) return std::numeric_limits<std::int64_t>::max();
    return value + step;
}

std::int64_t sizeStepDown(std::int64_t value, std::int64_t step) {
    // A value below the smallest int64 plus a step cannot be reached from a
    // stored threshold, but must not overflow either.
    if (value < std::numeric_limits<std::int64_t>::min() + step) return step;
    // One step is also the floor: with a step of 256, 600 becomes 344, and 344 becomes 256 because
    // 88 would be too low. At 256 the result is 256 again, so StepperRow disables its minus
    // button.
    return std::max(value - step, step);
}

// Moves a day count by a signed delta inside its range: 5 days minus 7 within 1 to 730 gives 1,
// not -2, and the next step up starts from there and gives 8. Needs minimum <= maximum, as
// std::clamp does, and a value well away from the int64 limits, since the sum is taken before the
// clamp.
std::int64_t dayStep(std::int64_t value, std::int64_t delta, std::int64_t minimum, std::int64_t maximum) {
    return std::clamp(value + delta, minimum, maximum);
}

// Names the first of the user's interface languages in its own words: "fr-FR" becomes "fr_FR",
// whose native name "français" is shown as "Français". A language without a native name in QLocale
// is shown by its identifier.
QString currentLanguageName() {
    const QStringList languages = QLocale().uiLanguages();
    // The C locale of a bare environment names no language: English is shown.
    QString identifier = languages.isEmpty() || languages.first() == QLatin1String("C") ? QStringLiteral("en")
                                                                                        : languages.first();
    identifier.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QLocale locale(identifier);
    QString name = locale.nativeLanguageName();
    if (name.isEmpty()) return identifier;
    // Each word capitalised the way the language itself does.
    QStringList words = name.split(QLatin1Char(' '));
    for (QString& word : words) {
        // Casing rules differ between languages, as with the dotted i in Turkish, so the locale
        // does it rather than QString. The rest of the word is kept as it is.
        if (!word.isEmpty()) word = locale.toUpper(word.left(1)) + word.mid(1);
    }
    return words.join(QLatin1Char(' '));
}

namespace {

// The form scrolls: a wheel turned over a picker the user never clicked
// scrolls the form instead of quietly choosing another setting.
class WheelGuard final : public QObject {
public:
    // Returning false lets the event reach the picker as usual; true swallows it. Only a wheel
    // event on a widget without focus is taken, and it is passed to the nearest scroll area above.
    // Where there is no such area, the wheel does nothing at all.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Wheel || !widget || widget->hasFocus()) return false;
        for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(above);
            if (!area) continue;
            const auto* wheel = static_cast<QWheelEvent*>(event);
            // The copy goes to another widget, so its local position is mapped to the viewport.
            // The rest, pixel and angle deltas and the scroll phase included, is carried over so
            // that a touchpad scrolls the form as smoothly as a wheel.
            QWheelEvent scroll(area->viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                               wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                               wheel->phase(), wheel->inverted(), wheel->source());
            QCoreApplication::sendEvent(area->viewport(), &scroll);
            break;
        }
        return true;
    }
};

void guardWheel(QComboBox* box) {
    static WheelGuard guard;
    // StrongFocus takes focus by click and Tab only. With wheel focus the turn itself could focus
    // the box, which would then pass the guard's focus test and change its value. One guard serves
    // all boxes, as it keeps no state.
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(&guard);
}

// Makes the page's own pickers, so that none misses the wheel guard. The box has no parent until a
// layout takes it.
QComboBox* picker() {
    auto* box = new QComboBox;
    guardWheel(box);
    return box;
}

// Small grey explanatory text: 85 % of the label's font size, so 10 pt becomes 8.5 pt, in the
// palette's disabled text colour while the label itself stays enabled. Plain text keeps inserted
// pieces, such as the application's name or an error message, from being read as markup.
QLabel* caption(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The box gets its vertical layout here, and rows() relies on that. The object name identifies the
// box whatever language its title is in.
QGroupBox* section(const QString& title, const QString& name) {
    auto* box = new QGroupBox(title);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    return box;
}

// The cast is unchecked: it holds for a box from section(), whose layout is a QVBoxLayout, and for
// no other kind of layout.
QVBoxLayout* rows(QGroupBox* box) { return static_cast<QVBoxLayout*>(box->layout()); }

// A check box that shows a Boolean setting and writes it on every click.
QCheckBox* toggle(const QString& text, const QString& name, bool (AppSettings::*read)() const,
                  void (AppSettings::*write)(bool), void (AppSettings::*changed)(), AppSettings& settings) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    box->setChecked((settings.*read)());
    // setChecked does not send clicked, so the read-back below cannot write the setting again.
    // Each connection has the object it acts on as its context and ends with it.
    QObject::connect(box, &QCheckBox::clicked, &settings, [&settings, write](bool on) { (settings.*write)(on); });
    // Also follows changes made elsewhere, such as OpenAtLoginToggle switching on the tray icon.
    QObject::connect(&settings, changed, box, [box, &settings, read] { box->setChecked((settings.*read)()); });
    return box;
}

// The desktop's own settings where they are known, else the instruction.
void openDesktopSettings(AppModel& model, const QString& gnomePanel, const QString& title,
                         const QString& instruction) {
    // The variable may hold a list, such as "ubuntu:GNOME", so it is searched and not compared.
    const bool gnome = qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"));
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    // startDetached comes last, so nothing is launched unless the other tests passed. If it fails
    // to start the program, the alert below still tells the user what to do by hand.
    if (gnome && !program.isEmpty() && !gnomePanel.isEmpty() && QProcess::startDetached(program, {gnomePanel})) {
        return;
    }
    model.setAlert(AppAlert{QUuid::createUuid(), title, instruction, {}});
}

// Six filled circles in the colours of the palette.
class PalettePreview final : public QWidget {
public:
    explicit PalettePreview(AppSettings& settings) : m_settings(settings) {
        // Six circles of 14 px and five gaps of 6 px make 114 px. The 20 px step in paintEvent is
        // one circle plus one gap, so the last circle runs from 100 to 114; a change to their
        // number or size has to be made in both places.
        setFixedSize(6 * 14 + 5 * 6, 16);
        connect(&settings, &AppSettings::chartPaletteChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const kestrune::FileCategory categories[] = {kestrune::FileCategory::image,    kestrune::FileCategory::video,
                                                     kestrune::FileCategory::audio,    kestrune::FileCategory::document,
                                                     kestrune::FileCategory::code,     kestrune::FileCategory::installer};
        int x = 0;
        for (const kestrune::FileCategory category : categories) {
            // The palette is read at paint time and not stored, so the repaint that
            // chartPaletteChanged asks for shows the new colours.
            painter.setBrush(categoryColor(m_settings.chartPalette(), category));
            painter.drawEllipse(QRectF(x, 1, 14, 14));
            x += 20;
        }
    }

private:
    AppSettings& m_settings;
};

QString byteText(std::int64_t bytes) { return QString::fromStdString(kestrune::ByteFormat::string(bytes)); }

// Makes the rows below the low-space alert. generalSection deletes the whole group and calls this
// again, so no pointer into it may be kept elsewhere. Each connection made here has a widget of
// the group as sender or context and so ends with the group; one between the model and the
// settings alone would pile up with every rebuild.
QWidget* lowSpaceRows(AppModel& model) {
    AppSettings& settings = model.settings();
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("lowSpaceRows"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(20, 0, 0, 0);

    auto* form = new QFormLayout;
    auto* threshold = picker();
    threshold->setObjectName(QStringLiteral("lowSpaceThreshold"));
    // Zero is the stored value for the automatic limit. The other entries store whole gigabytes,
    // and only their text is made from bytes: 5 is stored for the entry that reads as
    // 5'000'000'000 bytes.
    threshold->addItem(QObject::tr("Automatic (10% of the drive, at most 20 GB)"), qint64(0));
    for (const qint64 gigabytes : {5, 10, 20, 50, 100}) {
        threshold->addItem(byteText(gigabytes * 1'000'000'000), gigabytes);
    }
    // findData gives -1 for a value such as 30, and index -1 leaves the picker blank instead of
    // showing a limit that does not apply.
    const auto showThreshold = [threshold, &settings] {
        // A value written elsewhere that is no entry selects nothing.
        threshold->setCurrentIndex(threshold->findData(qint64(settings.lowSpaceThresholdGB())));
    };
    showThreshold();
    // A new limit is applied at once, not at the monitor's next run.
    QObject::connect(threshold, &QComboBox::activated, &settings, [threshold, &model](int index) {
        // activated also comes when the entry already chosen is picked again; comparing before and
        // after spares a needless evaluation then. The second value is read back from the
        // settings, so what counts is what was really stored.
        const std::int64_t before = model.settings().lowSpaceThresholdGB();
        model.settings().setLowSpaceThresholdGB(threshold->itemData(index).toLongLong());
        if (model.settings().lowSpaceThresholdGB() != before) model.evaluateLowSpace();
    });
    QObject::connect(&settings, &AppSettings::lowSpaceThresholdGBChanged, threshold, showThreshold);
    form->addRow(QObject::tr("Warn when free space is below"), threshold);
    layout->addLayout(form);

    QCheckBox* allVolumes = toggle(QObject::tr("Also watch external drives"), QStringLiteral("lowSpaceAllVolumes"),
                                   &AppSettings::lowSpaceAllVolumes, &AppSettings::setLowSpaceAllVolumes,
                                   &AppSettings::lowSpaceAllVolumesChanged, settings);
    // Connected after toggle() has connected its own handler: slots run in the order of
    // connection, so the setting is already written when the drives are evaluated.
    QObject::connect(allVolumes, &QCheckBox::clicked, &model, [&model] { model.evaluateLowSpace(); });
    layout->addWidget(allVolumes);

    // Read once each time the rows are made.
    const bool denied = model.notifications().authorization() == NotificationAuthorization::denied;
    auto* test = new QPushButton(QObject::tr("Send Test Notification"));
    test->setObjectName(QStringLiteral("sendTestNotification"));
    // The permission was read when these rows were made. One changed since then shows after the
    // alert has been switched off and on again, or when the page is made anew.
    test->setEnabled(!denied);
    QObject::connect(test, &QPushButton::clicked, &model,
                     [&model] { postLowSpaceTestNotification(model.notifications()); });
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(test);
    testRow->addStretch();
    layout->addLayout(testRow);
    if (denied) {
        QLabel* off = caption(QObject::tr("Notifications are turned off for %1. Low space still shows on the Dashboard.")
                                  .arg(appDisplayName()));
        off->setObjectName(QStringLiteral("notificationsOff"));
        layout->addWidget(off);
        auto* open = new QPushButton(QObject::tr("Open Notification Settings"));
        open->setObjectName(QStringLiteral("openNotificationSettings"));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        // A push button that looks like a link; taking the colour from the palette keeps it in
        // line with the desktop's theme.
        open->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"));
        QObject::connect(open, &QPushButton::clicked, &model, [&model] {
            openDesktopSettings(model, QStringLiteral("notifications"), QObject::tr("Open Notification Settings"),
                                QObject::tr("Turn on notifications for %1 in your desktop’s notification settings.")
                                    .arg(appDisplayName()));
        });
        auto* openRow = new QHBoxLayout;
        openRow->addWidget(open);
        openRow->addStretch();
        layout->addLayout(openRow);
    }
    layout->addWidget(caption(QObject::tr("Each drive warns once when it drops below the limit, and again only after "
                                          "it has recovered and dropped again (at most every 6 hours).")));
    return group;
}

QWidget* generalSection(AppModel& model) {
    AppSettings& settings = model.settings();
    QGroupBox* box = section(QObject::tr("General"), QStringLiteral("general"));
    QVBoxLayout* layout = rows(box);

    auto* form = new QFormLayout;
    auto* language = new QWidget;
    auto* languageRow = new QHBoxLayout(language);
    languageRow->setContentsMargins(0, 0, 0, 0);
    // A plain label, filled once: a new language takes effect only when the app is reopened, as
    // the caption below tells the user.
    languageRow->addWidget(new QLabel(currentLanguageName()));
    auto* change = new QPushButton(QObject::tr("Change…"));
    change->setObjectName(QStringLiteral("changeLanguage"));
    QObject::connect(change, &QPushButton::clicked, &model, [&model] {
        openDesktopSettings(model, QStringLiteral("region"), QObject::tr("Language"),
                            QObject::tr("Choose the language in your desktop’s Region & Language settings, "
                                        "then reopen the app."));
    });
    languageRow->addWidget(change);
    languageRow->addStretch();
    form->addRow(QObject::tr("Language"), language);
    layout->addLayout(form);
    layout->addWidget(caption(QObject::tr("The system sets the app’s language. In your desktop’s region and language "
                                          "settings, choose a language, then reopen the app.")));

    auto* pickers = new QFormLayout;
    auto* sizes = picker();
    sizes->setObjectName(QStringLiteral("sizes"));
    sizes->addItem(QObject::tr("Space used on disk (allocated)"), true);
    sizes->addItem(QObject::tr("File length (logical)"), false);
    // The position carries the meaning: index 0 is the allocated size, index 1 the file length.
    // showSizes and the activated handler both rely on this order, so an entry added or moved
    // means changing both.
    const auto showSizes = [sizes, &settings] { sizes->setCurrentIndex(settings.useAllocatedSize() ? 0 : 1); };
    showSizes();
    QObject::connect(sizes, &QComboBox::activated, &settings,
                     [&settings](int index) { settings.setUseAllocatedSize(index == 0); });
    QObject::connect(&settings, &AppSettings::useAllocatedSizeChanged, sizes, showSizes);
    pickers->addRow(QObject::tr("Sizes"), sizes);

    auto* palette = picker();
    palette->setObjectName(QStringLiteral("chartPalette"));
    // Entries are added in the order of allChartPalettes, so an entry's index is also its
    // palette's place in the array. Both lambdas below convert through that, and sorting the
    // entries would break them.
    for (const ChartPalette value : allChartPalettes) palette->addItem(title(value));
    const auto showPalette = [palette, &settings] {
        const auto* found = std::find(allChartPalettes.begin(), allChartPalettes.end(), settings.chartPalette());
        palette->setCurrentIndex(static_cast<int>(found - allChartPalettes.begin()));
    };
    showPalette();
    QObject::connect(palette, &QComboBox::activated, &settings, [&settings](int index) {
        settings.setChartPalette(allChartPalettes.at(static_cast<std::size_t>(index)));
    });
    QObject::connect(&settings, &AppSettings::chartPaletteChanged, palette, showPalette);
    pickers->addRow(QObject::tr("Chart colors"), palette);
    pickers->addRow(QObject::tr("Preview"), new PalettePreview(settings));
    layout->addLayout(pickers);

    layout->addWidget(toggle(QObject::tr("Show free space in the system tray"), QStringLiteral("showMenuBar"),
                             &AppSettings::showMenuBar, &AppSettings::setShowMenuBar, &AppSettings::showMenuBarChanged,
                             settings));
    layout->addWidget(toggle(QObject::tr("Alert me when my computer is low on space"), QStringLiteral("lowSpaceAlerts"),
                             &AppSettings::lowSpaceAlerts, &AppSettings::setLowSpaceAlerts,
                             &AppSettings::lowSpaceAlertsChanged, settings));
    // The low-space rows are made anew each time they are shown.
    auto* lowSpaceSlot = new QVBoxLayout;
    lowSpaceSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(lowSpaceSlot);
    // Empties the slot and fills it again only while alerts are on. takeAt hands over just the
    // layout item, so the widget in it has to be deleted as well, or the old rows would stay on
    // the page.
    const auto showLowSpace = [lowSpaceSlot, &model] {
        while (QLayoutItem* item = lowSpaceSlot->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (model.settings().lowSpaceAlerts()) lowSpaceSlot->addWidget(lowSpaceRows(model));
    };
    // Run once for the stored value; after that the signal runs it, whether the check box above or
    // something else changed the setting.
    showLowSpace();
    QObject::connect(&settings, &AppSettings::lowSpaceAlertsChanged, box, showLowSpace);

    // Left out altogether, not just disabled, when sandboxed. automationSection does the same with
    // opening at login.
    if (!model.environment().sandboxed) {
        layout->addWidget(toggle(QObject::tr("Offer to clean up after an app is removed"),
                                 QStringLiteral("offerCleanupAfterRemoval"), &AppSettings::offerCleanupAfterRemoval,
                                 &AppSettings::setOfferCleanupAfterRemoval, &AppSettings::offerCleanupAfterRemovalChanged,
                                 settings));
    }
    layout->addWidget(
        caption(QObject::tr("The system tray icon and alerts work while %1 is running.").arg(appDisplayName())));
    layout->addWidget(toggle(QObject::tr("Show results while scanning"), QStringLiteral("liveScanUpdates"),
                             &AppSettings::liveScanUpdates, &AppSettings::setLiveScanUpdates,
                             &AppSettings::liveScanUpdatesChanged, settings));
    layout->addWidget(caption(QObject::tr("Disk Explorer and its charts fill in as the scan runs. Turn this off to "
                                          "show results only when the scan finishes; very large scans may then "
                                          "finish a little sooner and use less memory.")));
    layout->addWidget(toggle(QObject::tr("Watch scanned folders for changes"), QStringLiteral("watchForChanges"),
                             &AppSettings::watchForChanges, &AppSettings::setWatchForChanges,
                             &AppSettings::watchForChangesChanged, settings));
    layout->addWidget(caption(QObject::tr("Uses file change notifications to notice changes so a rescan can update only "
                                          "what changed. If events are lost, a full rescan is suggested.")));
    return box;
}

// One threshold of the cleanup configuration: how to read and write it.
struct ThresholdRow {
    const char* name;
    // Reading and writing use int64 for all thresholds, whether the field is a byte count or an
    // int of days, so one loop can serve both kinds.
    std::function<std::int64_t(const kestrune::CleanupConfiguration&)> read;
    std::function<void(kestrune::CleanupConfiguration&, std::int64_t)> write;
    // Given the shown value, down and up return the next one, already limited to the allowed
    // range. A result equal to the input means that end is reached.
    StepperRow::Step down;
    StepperRow::Step up;
    std::function<QString(std::int64_t)> label;
};

// Describes each threshold as data first, then builds all rows in one loop. A new threshold needs
// only an entry in the array: its reading, writing, limits and text all follow from that.
QWidget* cleanupSection(AppModel& model) {
    AppSettings& settings = model.settings();
    QGroupBox* box = section(QObject::tr("Smart Cleanup thresholds"), QStringLiteral("cleanupThresholds"));
    QVBoxLayout* layout = rows(box);
    using Config = kestrune::CleanupConfiguration;
    // field points to a member, not to a value, so read and write reach the same field in
    // whichever configuration they are given. step is both the amount of one click and the lowest
    // value a click can reach.
    const auto sizeRow = [](const char* name, const QString& title, std::int64_t step, std::int64_t Config::*field) {
        return ThresholdRow{name,
                            [field](const Config& config) { return config.*field; },
                            [field](Config& config, std::int64_t value) { config.*field = value; },
                            [step](std::int64_t value) { return sizeStepDown(value, step); },
                            [step](std::int64_t value) { return sizeStepUp(value, step); },
                            [title](std::int64_t value) {
                                return QObject::tr("%1: larger than %2").arg(title, byteText(value));
                            }};
    };
    const auto dayRow = [](const char* name, const char* text, std::int64_t minimum, std::int64_t maximum,
                           std::int64_t step, int Config::*field) {
        return ThresholdRow{name,
                            [field](const Config& config) { return static_cast<std::int64_t>(config.*field); },
                            [field](Config& config, std::int64_t value) {
                                // Nothing is lost in the cast: the value comes from dayStep, which
                                // keeps it within the row's range, at most 3650 days.
                                config.*field = static_cast<int>(value);
                            },
                            [=](std::int64_t value) { return dayStep(value, -step, minimum, maximum); },
                            [=](std::int64_t value) { return dayStep(value, step, minimum, maximum); },
                            [text](std::int64_t value) {
                                const int days = static_cast<int>(value);
                                // The text was only marked for translation in the table below; it
                                // is looked up here, under the same context name. Passing the days
                                // as the count fills %n and lets each language choose its plural
                                // form.
                                return QCoreApplication::translate("SettingsView", text, nullptr, days);
                            }};
    };
    // Sizes step in binary units: one click on the large file row moves 256 * 1'048'576 =
    // 268'435'456 bytes.
    const std::int64_t mebibyte = 1'048'576;
    // The numbers given to dayRow are lowest, highest and step. Downloads run from 1 to 730 by 7,
    // so 30 goes down through 23, 16, 9 and 2 to 1.
    const ThresholdRow thresholds[] = {
        sizeRow("largeFile", QStringLiteral("Large file"), 256 * mebibyte, &Config::largeFileThreshold),
        sizeRow("largeVideo", QStringLiteral("Large video"), 128 * mebibyte, &Config::largeVideoThreshold),
        sizeRow("largeArchive", QStringLiteral("Large archive"), 50 * mebibyte, &Config::largeArchiveThreshold),
        dayRow("oldFiles", QT_TRANSLATE_N_NOOP("SettingsView", "Old files: not modified for %n days"), 30, 3650, 30, &Config::oldFileAgeDays),
        dayRow("downloads", QT_TRANSLATE_N_NOOP("SettingsView", "Downloads clutter: older than %n days"), 1, 730, 7, &Config::downloadsAgeDays),
        dayRow("screenshots", QT_TRANSLATE_N_NOOP("SettingsView", "Screenshots: older than %n days"), 1, 730, 7, &Config::screenshotAgeDays),
        dayRow("installers", QT_TRANSLATE_N_NOOP("SettingsView", "Installers: older than %n days"), 0, 365, 7, &Config::installerAgeDays),
    };
    for (const ThresholdRow& threshold : thresholds) {
        auto* row = new StepperRow(threshold.down, threshold.up);
        row->setObjectName(QString::fromLatin1(threshold.name));
        // threshold is captured by value: the array is gone when this function returns, while the
        // lambdas are still needed as long as the row exists.
        const auto showValue = [row, threshold, &settings] {
            const std::int64_t value = threshold.read(settings.cleanup());
            row->show(value, threshold.label(value));
        };
        showValue();
        // Every click replaces the whole configuration once.
        QObject::connect(row, &StepperRow::stepped, &settings, [threshold, &settings](std::int64_t value) {
            // Starts from the configuration as it is now, not as it was when the row was made, so
            // the other thresholds keep changes made since.
            Config config = settings.cleanup();
            threshold.write(config, value);
            settings.setCleanup(std::move(config));
        });
        // All rows listen to the one signal, so restoring the defaults updates them all, and a
        // clicked row gets its new value the same way.
        QObject::connect(&settings, &AppSettings::cleanupChanged, row, showValue);
        layout->addWidget(row);
    }
    auto* restore = new QPushButton(QObject::tr("Restore Defaults"));
    restore->setObjectName(QStringLiteral("restoreCleanupDefaults"));
    // The defaults are whatever a default-constructed configuration holds; no second copy of the
    // numbers is kept here. This replaces the whole configuration, fields without a row included.
    QObject::connect(restore, &QPushButton::clicked, &settings, [&settings] { settings.setCleanup(Config{}); });
    auto* restoreRow = new QHBoxLayout;
    restoreRow->addWidget(restore);
    restoreRow->addStretch();
    layout->addLayout(restoreRow);
    return box;
}

// The saved defaults of every duplicate search: the Duplicate Finder's own
// option controls over the application's duplicates model, so a change here
// is also the options of its next search.
QWidget* duplicatesSection(AppModel& model) {
    QGroupBox* box = section(QObject::tr("Duplicate Finder"), QStringLiteral("duplicateDefaults"));
    QVBoxLayout* layout = rows(box);
    layout->setSpacing(10);
    // Without a form the box shows its caption alone.
    if (QWidget* form = makeDuplicateDefaultsForm(model)) {
        // The form comes ready made and not through picker(), so its boxes get the wheel guard
        // here. findChildren also finds those nested deeper, but a box added to the form later
        // would have to be guarded on its own.
        for (QComboBox* combo : form->findChildren<QComboBox*>()) guardWheel(combo);
        layout->addWidget(form, 0, Qt::AlignLeft);
    }
    layout->addWidget(caption(QObject::tr("Defaults for every duplicate check. The Options button in Duplicate "
                                          "Finder changes them for this session only.")));
    return box;
}

QWidget* automationSection(AppModel& model) {
    QGroupBox* box = section(QObject::tr("Automation"), QStringLiteral("automation"));
    QVBoxLayout* layout = rows(box);
    layout->addWidget(toggle(QObject::tr("Allow organization rules to run automatically"),
                             QStringLiteral("automationEnabled"), &AppSettings::automationEnabled,
                             &AppSettings::setAutomationEnabled, &AppSettings::automationEnabledChanged,
                             model.settings()));
    layout->addWidget(caption(
        QObject::tr("Off by default. When on, only rules that are on and marked “Run automatically” run, as soon as "
                    "files appear or change in their folders, and only for files without conflicts. It works while "
                    "%1 is open. Every change is logged and can be undone.")
            .arg(appDisplayName())));
    if (!model.environment().sandboxed) layout->addWidget(new OpenAtLoginToggle(model));
    // Switched on while files wait in the folders of automatic rules: asked here.
    new AutomationQuestion(model.settings(), box);
    return box;
}

// One line of a folder list: symbol, path and the caller's button. The layout takes the button
// into the row, so clearRows deletes it along with the row; a caller may connect it but must not
// keep it beyond the next rebuild.
QWidget* pathRow(const QString& symbol, const std::string& path, QPushButton* button) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setProperty("symbol", symbol);
    icon->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    layout->addWidget(icon);
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("path"));
    const QString text = QString::fromStdString(path);
    label->setToolTip(plainToolTip(text));
    // The shown text may be cut, so the whole path is kept here and in the tooltip.
    label->setProperty("fullText", text);
    label->setMinimumWidth(80);
    // Ignored lets the label be narrower than its text, so a long path does not widen the form;
    // the stretch factor below then gives it the width that is free. The text is cut once, to 460
    // px, as the row is made.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextFormat(Qt::PlainText);
    // One line, cut at the head so the folder's own name stays visible.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideLeft, 460));
    layout->addWidget(label, 1);
    button->setFlat(true);
    layout->addWidget(button);
    return row;
}

// Empties a list before it is built again. takeAt only releases the layout item, while the row
// widget still belongs to its parent and would stay visible, so both are deleted. Index 0 is taken
// each time because the remaining items move up.
void clearRows(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

// --- StepperRow ---------------------------------------------------------------------------

StepperRow::StepperRow(Step down, Step up, QWidget* parent)
    : QWidget(parent), m_downStep(std::move(down)), m_upStep(std::move(up)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel;
    m_label->setTextFormat(Qt::PlainText);
    m_label->setObjectName(QStringLiteral("label"));
    layout->addWidget(m_label, 1);
    m_down = new QPushButton(QStringLiteral("−"));
    m_down->setObjectName(QStringLiteral("decrement"));
    m_up = new QPushButton(QStringLiteral("+"));
    m_up->setObjectName(QStringLiteral("increment"));
    for (QPushButton* button : {m_down, m_up}) {
        button->setFixedWidth(32);
        layout->addWidget(button);
    }
    // A click does not change the row; it only announces the next value. m_value and the text
    // change when the owner calls show(), which cleanupSection does on cleanupChanged, so the row
    // shows what the settings hold and not what was asked for.
    connect(m_down, &QPushButton::clicked, this, [this] { emit stepped(m_downStep(m_value)); });
    connect(m_up, &QPushButton::clicked, this, [this] { emit stepped(m_upStep(m_value)); });
}

// Sets the value and its text together; despite its name it does not make the widget visible.
// cleanupSection calls it before the row is put on the page, because m_value is where a click
// steps from.
void StepperRow::show(std::int64_t value, const QString& text) {
    m_value = value;
    m_label->setText(text);
    // An end is reached when a step leaves the value as it is.
    m_down->setEnabled(m_downStep(value) != value);
    // The step functions are called here just to compare, so they must have no side effects. With
    // a step of 256 MiB, a value of 256 MiB steps down to itself: minus is disabled and plus stays
    // enabled.
    m_up->setEnabled(m_upStep(value) != value);
}

// --- OpenAtLoginToggle ----------------------------------------------------------------------

OpenAtLoginToggle::OpenAtLoginToggle(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("openAtLoginRows"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_toggle = new QCheckBox(tr("Open at login, in the background"));
    m_toggle->setObjectName(QStringLiteral("openAtLogin"));
    // clicked and not toggled: update() sets the check mark from code, and that must not call
    // change() again.
    connect(m_toggle, &QCheckBox::clicked, this, &OpenAtLoginToggle::change);
    layout->addWidget(m_toggle);
    layout->addWidget(caption(tr("%1 starts when you log in, with no window, and keeps automatic rules running. Open "
                                 "it from the system tray icon or the applications menu.")
                                  .arg(appDisplayName())));

    // The note and its button sit in one widget, so update() can show or hide them together.
    m_approval = new QWidget;
    m_approval->setObjectName(QStringLiteral("loginApproval"));
    auto* approval = new QVBoxLayout(m_approval);
    approval->setContentsMargins(0, 0, 0, 0);
    auto* noteRow = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle")).pixmap(14, 14));
    noteRow->addWidget(icon);
    QLabel* note = caption(tr("Allow it in your desktop’s startup applications settings."));
    // Starts from the caption's own palette, so only the text colour changes.
    QPalette orange = note->palette();
    orange.setColor(QPalette::WindowText, QColor(0xc8, 0x6a, 0x00));
    note->setPalette(orange);
    noteRow->addWidget(note, 1);
    approval->addLayout(noteRow);
    auto* open = new QPushButton(tr("Open Startup Applications"));
    open->setObjectName(QStringLiteral("openLoginItems"));
    connect(open, &QPushButton::clicked, this, [this] {
        openDesktopSettings(m_model, QString(), tr("Open Startup Applications"),
                            tr("Allow %1 in your desktop’s startup applications settings.").arg(appDisplayName()));
    });
    auto* openRow = new QHBoxLayout;
    openRow->addWidget(open);
    openRow->addStretch();
    approval->addLayout(openRow);
    layout->addWidget(m_approval);

    m_errorLabel = caption(QString());
    m_errorLabel->setObjectName(QStringLiteral("loginError"));
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    m_errorLabel->setPalette(red);
    layout->addWidget(m_errorLabel);

    connect(&model.backgroundLaunch(), &BackgroundLaunch::statusChanged, this, &OpenAtLoginToggle::update);
    // A change made in the desktop's settings shows on coming back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // refresh() is not called in a sandbox, neither here nor in showEvent.
        if (state == Qt::ApplicationActive && !m_model.environment().sandboxed) m_model.backgroundLaunch().refresh();
    });
    // Sets the check mark and hides the approval note and the error line before the widget is
    // first shown, unless the status calls for them.
    update();
}

// Runs each time the widget is shown, so a login entry changed in the meantime is noticed.
// update() is called on its own afterwards, so the widgets are right whether or not refresh() led
// to statusChanged.
void OpenAtLoginToggle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_model.environment().sandboxed) m_model.backgroundLaunch().refresh();
    update();
}

// The check box has already flipped when this runs. update() then sets it from the real status, so
// after a failed attempt it shows what BackgroundLaunch reports, not what was clicked, and the
// reason appears below it.
void OpenAtLoginToggle::change(bool enabled) {
    if (const auto failure = m_model.backgroundLaunch().setEnabled(enabled)) {
        m_error = tr("Couldn’t change the login item: ") + *failure;
    } else {
        // Started at login there is no window: the tray icon is the way in.
        if (enabled) m_model.settings().setShowMenuBar(true);
        // A success clears the message of an earlier failure. Until then the message stays, also
        // through refreshes, as no other method touches m_error.
        m_error.reset();
    }
    update();
}

// Derives the widgets from the launch status and m_error alone, with no memory of earlier calls,
// so it can be called at any time and as often as needed. It shares its name with QWidget::update
// but has another task.
void OpenAtLoginToggle::update() {
    const BackgroundLaunch::Status status = m_model.backgroundLaunch().status();
    // An entry waiting for approval counts as switched on: the request has been made, and the note
    // below tells what is still missing.
    m_toggle->setChecked(status == BackgroundLaunch::Status::enabled ||
                         status == BackgroundLaunch::Status::requiresApproval);
    m_approval->setVisible(status == BackgroundLaunch::Status::requiresApproval);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

// --- SettingsView -------------------------------------------------------------------------------

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The form follows the width of the viewport, so captions wrap to it; without this it would
    // keep the size of its own hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
    scroll->setWidget(form);

    layout->addWidget(generalSection(model));
    layout->addWidget(cleanupSection(model));
    layout->addWidget(duplicatesSection(model));

    QGroupBox* protectedBox = section(tr("Protected folders"), QStringLiteral("protectedFolders"));
    rows(protectedBox)->addWidget(
        caption(tr("Files in these folders are never selected for cleanup, duplicate removal or organization.")));
    // The rows get a layout of their own, so a rebuild can empty it without touching the caption
    // above or the button below.
    m_protectedRows = new QVBoxLayout;
    rows(protectedBox)->addLayout(m_protectedRows);
    auto* add = new QPushButton(tr("Add Protected Folder…"));
    add->setObjectName(QStringLiteral("addProtectedFolder"));
    connect(add, &QPushButton::clicked, this, &SettingsView::addProtectedFolder);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    rows(protectedBox)->addLayout(addRow);
    layout->addWidget(protectedBox);
    // The model hands every new list to the file operation service itself.
    connect(&model.settings(), &AppSettings::protectedFoldersChanged, this, &SettingsView::rebuildProtectedFolders);
    // The first fill. Later ones come from the signal, which addProtectedFolder and
    // removeProtectedFolder rely on to make their change visible.
    rebuildProtectedFolders();

    layout->addWidget(automationSection(model));

    QGroupBox* accessBox = section(tr("Folder access"), QStringLiteral("folderAccess"));
    m_accessRows = new QVBoxLayout;
    rows(accessBox)->addLayout(m_accessRows);
    rows(accessBox)->addWidget(caption(
        model.environment().sandboxed
            ? tr("This version runs in a sandbox and can only read folders you choose.")
            : tr("This version can read every folder your user account can read; there is no separate permission "
                 "to grant.")));
    layout->addWidget(accessBox);
    connect(&model, &AppModel::authorizedFoldersChanged, this, &SettingsView::rebuildFolderAccess);
    rebuildFolderAccess();

    QGroupBox* dataBox = section(tr("Data and privacy"), QStringLiteral("dataAndPrivacy"));
    auto* privacy = new QLabel(tr("All scan results, history and settings stay on this computer. %1 has no "
                                  "analytics, telemetry or network features.")
                                   .arg(appDisplayName()));
    privacy->setWordWrap(true);
    rows(dataBox)->addWidget(privacy);
    auto* clear = new QPushButton(tr("Clear Operation History…"));
    clear->setObjectName(QStringLiteral("clearHistory"));
    connect(clear, &QPushButton::clicked, this, &SettingsView::confirmClearHistory);
    auto* reveal = new QPushButton(tr("Reveal Data Folder in File Manager"));
    reveal->setObjectName(QStringLiteral("revealDataFolder"));
    connect(reveal, &QPushButton::clicked, this, &SettingsView::revealDataFolder);
    for (QPushButton* button : {clear, reveal}) {
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch();
        rows(dataBox)->addLayout(row);
    }
    layout->addWidget(dataBox);

    QGroupBox* aboutBox = section(tr("About"), QStringLiteral("about"));
    auto* about = new QFormLayout;
    about->addRow(tr("Version"), new QLabel(appVersionText()));
    about->addRow(tr("Edition"), new QLabel(tr("Direct download")));
    auto* sandboxed = new QLabel(model.environment().sandboxed ? tr("Yes") : tr("No"));
    sandboxed->setObjectName(QStringLiteral("sandboxed"));
    about->addRow(tr("Sandboxed"), sandboxed);
    rows(aboutBox)->addLayout(about);
    layout->addWidget(aboutBox);
    // Takes up spare height at the end, so that the boxes do not spread out in a tall window.
    layout->addStretch();
}

void SettingsView::rebuildProtectedFolders() {
    clearRows(m_protectedRows);
    // A path listed twice is drawn twice; either minus removes both.
    for (const std::string& path : m_model.settings().protectedFolders()) {
        auto* remove = new QPushButton(symbolIcon(QStringLiteral("minus")), QString());
        remove->setObjectName(QStringLiteral("removeProtectedFolder"));
        remove->setToolTip(tr("Remove"));
        // The handler keeps its own copy of the path, since the loop variable is gone long before
        // a click.
        connect(remove, &QPushButton::clicked, this, [this, path] { removeProtectedFolder(path); });
        m_protectedRows->addWidget(pathRow(QStringLiteral("lock.shield"), path, remove));
    }
}

void SettingsView::rebuildFolderAccess() {
    clearRows(m_accessRows);
    // An empty list gets a line of text in place of rows, and the loop below then adds nothing.
    if (m_model.authorizedFolders().empty()) {
        auto* none = new QLabel(tr("No folders added yet."));
        none->setObjectName(QStringLiteral("noFolders"));
        none->setEnabled(false);
        m_accessRows->addWidget(none);
    }
    for (const kestrune::AuthorizedFolder& folder : m_model.authorizedFolders()) {
        auto* remove = new QPushButton(tr("Remove"));
        remove->setObjectName(QStringLiteral("removeFolderAccess"));
        // Copied because folder refers to an entry of the model's list, which may have changed by
        // the time of the click.
        const std::string path = folder.path;
        connect(remove, &QPushButton::clicked, this, [this, path] { m_model.removeAuthorizedFolder(path); });
        // An unavailable folder stays listed under another symbol, so that it can still be
        // removed.
        m_accessRows->addWidget(pathRow(folder.isAvailable ? QStringLiteral("folder")
                                                           : QStringLiteral("folder.badge.questionmark"),
                                        path, remove));
    }
}

// Extends a copy of the list and sets it whole; the new row appears through
// protectedFoldersChanged, not from here. When no folder is chosen, nothing is set.
void SettingsView::addProtectedFolder() {
    const std::optional<std::string> folder =
        m_model.chooseFolder(tr("Protect"), tr("Choose a folder to protect."), std::nullopt);
    if (!folder) return;
    std::vector<std::string> folders = m_model.settings().protectedFolders();
    folders.push_back(*folder);
    m_model.settings().setProtectedFolders(std::move(folders));
}

void SettingsView::removeProtectedFolder(const std::string& path) {
    std::vector<std::string> folders = m_model.settings().protectedFolders();
    // Compares the exact text, so "/data" does not remove "/data/". A path that is not listed
    // leaves the list as it was.
    std::erase(folders, path);
    m_model.settings().setProtectedFolders(std::move(folders));
}

// Asks before anything is deleted. open() returns at once, so the clearing hangs on the confirming
// button's signal and cannot simply follow this call. Either button closes the box, which then
// deletes itself.
void SettingsView::confirmClearHistory() {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("confirmClearHistory"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Clear the operation history?"));
    box->setInformativeText(tr("Past operations will no longer be listed or undoable from the app. Files are not "
                               "affected."));
    box->setTextFormat(Qt::PlainText);
    QPushButton* clear = box->addButton(tr("Clear History"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("clearHistoryConfirmed"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Clearing cannot be taken back: Return and Escape keep the history.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(clear, &QPushButton::clicked, this, &SettingsView::clearOperationHistory);
    box->open();
}

void SettingsView::clearOperationHistory() {
    // A failed deletion is not reported: the list is read back either way,
    // so it shows what the journal still holds. No file is touched.
    (void)m_model.store().clearOperations();
    // Has to follow the deletion: announced earlier, the list could be read back with the old
    // entries still in it.
    m_model.markChanged({});
}

void SettingsView::revealDataFolder() {
    // A database in memory has no file to reveal, and an empty path names none; the button then
    // does nothing.
    if (m_model.databaseIsInMemory() || m_model.databasePath().empty()) return;
    // Hands over the database file itself, which leads the user to the folder that holds it.
    m_model.revealInFileManager({m_model.databasePath()});
}

}  // namespace stellwick
