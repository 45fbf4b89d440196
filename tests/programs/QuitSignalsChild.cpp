// A child process of the quit signals' test: the application's own pieces on
// the home given, with its folders where the XDG variables put them, and the
// quit on signals made as the application's entry makes it. Once the rules
// are loaded it switches automation on in Settings as a user would, and
// writes "asked" when the question about the files already there shows.
// With "nested", a window that will not close runs its own event loop over
// the question by then.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/app/SidebarSection.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/shell/Application.hpp"
#include "Stellwick/shell/QuitSignals.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"

namespace {

QMessageBox* shownQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->objectName() == QStringLiteral("automationQuestion")) return box;
    }
    return nullptr;
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool nested = argc > 2 && std::strcmp(argv[2], "nested") == 0;
    QApplication application(argc, argv);
    stellwick::QuitSignals quitSignals;
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    stellwick::AppModel model(stellwick::AppEnvironment::standard(argv[1]));
    stellwick::Application scenes(model);
    auto& organizer = static_cast<stellwick::OrganizerModel&>(model.organizer());

    bool switched = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!switched) {
            if (!organizer.rulesLoaded() || !scenes.mainWindow()) return;
            model.setSelection(stellwick::SidebarSection::settings);
            auto* toggle = scenes.mainWindow()->findChild<QCheckBox*>(QStringLiteral("automationEnabled"));
            if (!toggle || !toggle->isVisible()) return;
            toggle->click();
            switched = true;
            return;
        }
        QMessageBox* question = shownQuestion();
        if (!question) return;
        look.stop();
        if (!nested) {
            say("asked");
            return;
        }
        // A window of its own that will not close (no button to escape
        // with), run in its own event loop over the question.
        QMessageBox busy(QMessageBox::Information, QStringLiteral("Busy"), QStringLiteral("Working"));
        busy.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        busy.addButton(QStringLiteral("Apply"), QMessageBox::ApplyRole);
        QTimer::singleShot(0, &busy, [] { say("asked"); });
        busy.exec();
    });
    look.start(20);
    const int status = QApplication::exec();
    return status;
}
