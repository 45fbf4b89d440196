#include "Stellwick/app/BackgroundLaunch.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace stellwick {
namespace {

// Desktop Entry quoting for one Exec argument, then the escaping of every
// string value: a key file reader undoes the second before the first, so a
// backslash of the quoting is itself written doubled.
QString quotedArgument(const QString& argument) {
    QString quoted = argument;
    for (const QChar special : {QLatin1Char('\\'), QLatin1Char('"'), QLatin1Char('`'), QLatin1Char('$')}) {
        quoted.replace(special, QStringLiteral("\\") + special);
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));  // not a field code
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return QStringLiteral("\"") + quoted + QStringLiteral("\"");
}

// A string value of a key file with its escapes (\s \n \t \r \\) undone.
QString unescapedValue(const QString& value) {
    QString result;
    for (qsizetype index = 0; index < value.size(); ++index) {
        if (value[index] != QLatin1Char('\\') || index + 1 == value.size()) {
            result += value[index];
            continue;
        }
        const QChar next = value[++index];
        if (next == QLatin1Char('s')) result += QLatin1Char(' ');
        else if (next == QLatin1Char('n')) result += QLatin1Char('\n');
        else if (next == QLatin1Char('t')) result += QLatin1Char('\t');
        else if (next == QLatin1Char('r')) result += QLatin1Char('\r');
        else if (next == QLatin1Char('\\')) result += next;
        else result += QLatin1Char('\\') + QString(next);
    }
    return result;
}

// The first argument of an Exec value, unquoted by the Desktop Entry rules.
QString firstExecArgument(const QString& exec) {
    QString argument;
    bool quoted = false;
    for (qsizetype index = 0; index < exec.size(); ++index) {
        const QChar character = exec[index];
        if (quoted && character == QLatin1Char('\\') && index + 1 < exec.size()) {
            argument += exec[++index];
        } else if (character == QLatin1Char('%') && index + 1 < exec.size() && exec[index + 1] == character) {
            argument += exec[++index];
        } else if (character == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && character == QLatin1Char(' ')) {
            if (!argument.isEmpty()) break;
        } else {
            argument += character;
        }
    }
    return argument;
}

}  // namespace

bool BackgroundLaunch::isLoginLaunch(const QStringList& arguments) {
    return arguments.size() > 1 && arguments.mid(1).contains(QLatin1String(loginLaunchArgument));
}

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
    QString program;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        if (line == QStringLiteral("Hidden=true") || line == QStringLiteral("X-GNOME-Autostart-enabled=false")) {
            return Status::notRegistered;
        }
        if (line.startsWith(QStringLiteral("Exec="))) program = firstExecArgument(unescapedValue(line.mid(5)));
    }
    // A relative program is searched in $PATH at login; only an absolute one can be checked here.
    if (QFileInfo(program).isAbsolute() && !QFileInfo(program).isExecutable()) return Status::notFound;
    return Status::enabled;
}

std::optional<QString> BackgroundLaunch::setEnabled(bool enabled) {
    if (m_sandboxed) return std::nullopt;
    std::optional<QString> failure;
    QDir().mkpath(QFileInfo(m_entryPath).absolutePath());
    QSaveFile entry(m_entryPath);
    if (entry.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Stellwick\nExec=") +
                       quotedArgument(m_program) + QLatin1Char(' ') +
                       QLatin1String(loginLaunchArgument) + QStringLiteral("\nX-Stellwick-LoginItem=true\n");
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
