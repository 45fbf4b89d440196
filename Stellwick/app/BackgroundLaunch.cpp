#include "Stellwick/app/BackgroundLaunch.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace stellwick {
namespace {

// Desktop Entry quoting for one Exec argument.
QString quotedArgument(const QString& argument) {
    QString quoted = argument;
    for (const QChar special : {QLatin1Char('\\'), QLatin1Char('"'), QLatin1Char('`'), QLatin1Char('$')}) {
        quoted.replace(special, QStringLiteral("\\") + special);
    }
    return QStringLiteral("\"") + quoted + QStringLiteral("\"");
}

}  // namespace

BackgroundLaunch::BackgroundLaunch(QString entryPath, QString program, bool sandboxed, QObject* parent)
    : QObject(parent), m_entryPath(std::move(entryPath)), m_program(std::move(program)), m_sandboxed(sandboxed) {
    refresh();
}

void BackgroundLaunch::refresh() {
    if (m_sandboxed) return;
    setStatus(readStatus());
}

BackgroundLaunch::Status BackgroundLaunch::readStatus() const {
    QFile entry(m_entryPath);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) return Status::notRegistered;
    bool inEntry = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (inEntry && (line == QStringLiteral("Hidden=true") ||
                        line == QStringLiteral("X-GNOME-Autostart-enabled=false"))) {
            return Status::notRegistered;
        }
    }
    return Status::enabled;
}

std::optional<QString> BackgroundLaunch::setEnabled(bool enabled) {
    if (m_sandboxed) return std::nullopt;
    std::optional<QString> failure;
    QDir().mkpath(QFileInfo(m_entryPath).absolutePath());
    QSaveFile entry(m_entryPath);
    if (entry.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Stellwick\nExec=") +
                       quotedArgument(m_program) + QStringLiteral("\nX-Stellwick-LoginItem=true\n");
        // Turning it off hides the entry instead of deleting the file.
        text += enabled ? QStringLiteral("Hidden=false\n") : QStringLiteral("Hidden=true\n");
        entry.write(text.toUtf8());
        if (!entry.commit()) failure = entry.errorString();
    } else {
        failure = entry.errorString();
    }
    refresh();
    return failure;
}

void BackgroundLaunch::setStatus(Status status) {
    if (m_status == status) return;
    m_status = status;
    emit statusChanged();
}

}  // namespace stellwick
