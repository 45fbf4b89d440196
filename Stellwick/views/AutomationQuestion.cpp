/*
 * Puts a pending question from the settings on screen as a message box and returns the answer to
 * the settings. The constructor and each change signal lead to show(), which opens, keeps or
 * closes the box according to whether a question is set. The QPointer m_box allows one box at a
 * time and clears itself when the box is deleted.
 */
#include "Stellwick/views/AutomationQuestion.hpp"

#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <memory>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppSettings.hpp"

namespace stellwick {

AutomationQuestion::AutomationQuestion(AppSettings& settings, QWidget* owner)
    : QObject(owner), m_settings(settings), m_owner(owner) {
    connect(&m_settings, &AppSettings::automationQuestionChanged, this, &AutomationQuestion::show);
    // The signal reports only later changes, so a question that is already pending must be picked
    // up here.
    show();
}

AutomationQuestion::~AutomationQuestion() {
    // Unanswered: the question stays for the next screen that shows it.
    if (m_box) {
        // The box belongs to the window, not to this object, and could outlive it. Disconnecting
        // first keeps its end from being sent as a "no".
        m_box->disconnect(this);
        m_box->deleteLater();
    }
}

void AutomationQuestion::show() {
    const auto& question = m_settings.automationQuestion();
    if (!question) {
        if (m_box) m_box->close();
        return;
    }
    // A change that arrives while the box is open leaves it as it is, text included.
    if (m_box) return;
    QStringList folders;
    for (const std::string& folder : question->folders) {
        folders << QStringLiteral("“") +
                       QString::fromStdString(kestrune::PathUtilities::lastPathComponent(folder)) +
                       QStringLiteral("”");
    }
    // tr() takes its plural count as an int. %Ln picks the plural form and writes the number by
    // locale, such as 1,200 in US English.
    const auto count = static_cast<int>(question->count);
    const QString title = tr("Organize %Ln Files Already There?", nullptr, count);
    m_box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, m_owner->window());
    m_box->setObjectName(QStringLiteral("automationQuestion"));
    m_box->setTextFormat(Qt::PlainText);
    m_box->setInformativeText(
        tr("%Ln files already lie in %1. Rules that run automatically organize them at once when automation is on, "
           "and then each file that arrives or changes there. Not Now leaves automation off.",
           nullptr, count)
            .arg(QLocale().createSeparatedList(folders)));
    // The message names folders; its label takes no format from the box.
    if (auto* label = m_box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(360);  // a few lines rather than a narrow column
    }
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* organize = m_box->addButton(tr("Turn On Automation"), QMessageBox::AcceptRole);
    QPushButton* cancel = m_box->addButton(tr("Not Now"), QMessageBox::RejectRole);
    // Return and Escape both decline, so automation is turned on only by choosing its button.
    m_box->setDefaultButton(cancel);
    m_box->setEscapeButton(cancel);
    // open() returns at once, so the flag must outlive this call; both handlers share it. The
    // click sets it before finished reads it, and it stays false if no button was clicked.
    auto agreed = std::make_shared<bool>(false);
    connect(m_box, &QMessageBox::buttonClicked, this, [agreed, organize](QAbstractButton* button) {
        *agreed = button == organize;
    });
    connect(m_box, &QDialog::finished, this, [this, agreed] { m_settings.answerAutomationQuestion(*agreed); });
    m_box->open();
}

}  // namespace stellwick
