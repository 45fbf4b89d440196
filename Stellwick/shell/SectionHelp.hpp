#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <optional>

#include "Stellwick/app/SidebarSection.hpp"

namespace stellwick {

class AppModel;

// The built-in explanation of a section: what it is for, numbered tips and,
// for most sections, why it is safe.
struct SectionHelpContent {
    QString summary;
    QStringList tips;
    std::optional<QString> note;
};

[[nodiscard]] SectionHelpContent sectionHelpContent(SidebarSection section);

// Key combinations written with the Command, Option, Shift and Control
// symbols, as this desktop writes them: "⌥⌘Z" reads "Ctrl+Alt+Z".
[[nodiscard]] QString desktopKeys(const QString& text);

// The popover's content: title with symbol, summary, numbered tips, the
// safety note, and the link back to the welcome tour.
class SectionHelpView final : public QFrame {
    Q_OBJECT
public:
    SectionHelpView(SidebarSection section, std::function<void()> onShowWelcome, QWidget* parent = nullptr);
};

// The toolbar button of the selected section's help (the Dashboard's without
// a selection). Its popover is open exactly while the model's showSectionHelp
// is true, so the Help menu opens the same one. GUI thread.
class SectionHelpButton final : public QToolButton {
    Q_OBJECT
public:
    explicit SectionHelpButton(AppModel& model, QWidget* parent = nullptr);
    ~SectionHelpButton() override;

    [[nodiscard]] SidebarSection section() const;
    // The open popover, if any.
    [[nodiscard]] QFrame* popover() const { return m_popover; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSelection();
    void showOrHidePopover();

    AppModel& m_model;
    QPointer<QFrame> m_popover;
};

}  // namespace stellwick
