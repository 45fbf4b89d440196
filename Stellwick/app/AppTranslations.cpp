#include "Stellwick/app/AppTranslations.hpp"

#include <QCoreApplication>
#include <QTranslator>

namespace stellwick {

bool installAppTranslations() {
    // Parented to the application, so it lives exactly as long as the texts are asked for.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // English whatever the system's language: the application ships no other.
    if (!translator->load(QStringLiteral(":/i18n/stellwick_en.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace stellwick
