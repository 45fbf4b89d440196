#include "Stellwick/uninstaller/PrivilegedRemover.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"
#include "Kestrune/uninstaller/PrivilegedTrashMove.hpp"
#include "Stellwick/app/AppModel.hpp"

namespace stellwick::PrivilegedRemover {
namespace {

QString text(const char* source) { return QCoreApplication::translate("PrivilegedRemover", source); }

// The staging folders this run may have made: those the program printed,
// one a line, when it printed any, else every folder in the files/ of the
// Trash folders it may have used named after the run's stamp (a run that
// failed part-way may print nothing, but what it moved stays there).
std::vector<std::string> stagingFolders(const std::vector<std::string>& filesFolders, const std::string& stagingName,
                                        const QString& output) {
    std::vector<std::string> folders;
    if (!output.isEmpty()) {
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const std::string printed = line.toStdString();
            const std::string parent = kestrune::PathUtilities::parentPath(printed);
            if (std::find(filesFolders.begin(), filesFolders.end(), parent) != filesFolders.end()) {
                folders.push_back(printed);
            }
        }
        return folders;
    }
    for (const std::string& filesFolder : filesFolders) {
        const QStringList names = QDir(QString::fromStdString(filesFolder))
                                      .entryList({QString::fromStdString(stagingName) + QStringLiteral(".*")},
                                                 QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString& name : names) {
            folders.push_back(kestrune::PathUtilities::joined(filesFolder, name.toStdString()));
        }
    }
    return folders;
}

// A Trash, files/ and info/, made by the user when missing: the program
// makes only a drive's Trash the user may not make, and otherwise uses
// folders that are already the user's. A Trash that is a link or a file is
// left for the program to refuse.
void makeTrashFolders(const std::string& trashFolder) {
    ::mkdir(trashFolder.c_str(), 0700);
    const auto trash = kestrune::FileStat::lstat(trashFolder);
    if (!trash || !trash->isDirectory()) return;
    ::mkdir((trashFolder + "/files").c_str(), 0700);
    ::mkdir((trashFolder + "/info").c_str(), 0700);
}

}  // namespace

QString Failure::description() const {
    switch (kind) {
        case Kind::notAllowed:
            return text("%1 won’t remove %2 with admin rights.").arg(appDisplayName(), payload);
        case Kind::failed: return payload;
        case Kind::cancelled:
            return text("The password dialog was closed, so nothing was removed. To remove the items, try again and "
                        "enter an administrator’s password.");
        case Kind::noAuthority:
            return text("No password dialog could be shown: the system’s authorization service (polkit) isn’t "
                        "running or isn’t installed. Install the “polkitd” package or start its service, then try "
                        "again, or ask an administrator to remove the items.");
        case Kind::noAuthenticationAgent:
            return text("No password dialog could be shown: no authentication agent is running in this session. "
                        "Try again from a desktop session that asks for administrator passwords, or ask an "
                        "administrator to remove the items.");
        case Kind::notAuthorized:
            return text("The system refused administrator rights for this removal. If your account may act as an "
                        "administrator, try again and enter your password; otherwise ask an administrator to remove "
                        "the items.");
        case Kind::noAdministratorTool:
            return text("The administrator tool pkexec is missing, so nothing was removed. Install the “pkexec” "
                        "package, then try again, or ask an administrator to remove the items.");
        case Kind::noRemovalProgram:
            return text("The removal program stellwick-privileged-removal isn’t in %2 or can’t be run, so nothing "
                        "was removed. Reinstall %1 so that the program is installed beside it, then try again, or "
                        "ask an administrator to remove the items.")
                .arg(appDisplayName(), payload);
    }
    return payload;
}

std::string programBesideApplication() {
    return QCoreApplication::applicationDirPath().toStdString() + "/stellwick-privileged-removal";
}

std::string stamp(const QDateTime& moment) {
    return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHHmmss")).toStdString();
}

Failure failureForExit(int status, const QString& errorText) {
    if (status == 126 || status == 127) {
        // pkexec's words say which; the user reads ours, the log keeps its.
        kestrune::Log::notice("uninstaller", "pkexec ended with status " + std::to_string(status) + ": " +
                                                 errorText.simplified().left(600).toStdString());
        if (status == 126) return Failure::cancelled();
        if (errorText.contains(QStringLiteral("authentication agent"), Qt::CaseInsensitive)) {
            return Failure::noAuthenticationAgent();
        }
        // Without a running polkit pkexec cannot even ask: "Error getting
        // authority: Error initializing authority: Could not connect…".
        // Trying again cannot help there, so it is not told as a refusal.
        if (errorText.contains(QStringLiteral("getting authority"), Qt::CaseInsensitive) ||
            errorText.contains(QStringLiteral("initializing authority"), Qt::CaseInsensitive)) {
            return Failure::noAuthority();
        }
        return Failure::notAuthorized();
    }
    QStringList lines;
    for (const QString& line : errorText.trimmed().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) lines.push_back(line);
        if (lines.size() == 3) break;
    }
    QString message = lines.join(QLatin1Char('\n')).left(600);
    if (message.isEmpty()) message = text("The items couldn’t be removed.");
    return Failure::failed(message);
}

std::vector<MovedItem> movedItems(const std::vector<std::string>& paths, const std::string& stagingFolder) {
    std::vector<MovedItem> moved;
    const std::vector<std::string> names = kestrune::PrivilegedRemovalScript::stagedNames(paths);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        std::string destination = kestrune::PathUtilities::joined(stagingFolder, names[index]);
        if (kestrune::FileStat::lstat(destination)) moved.emplace_back(paths[index], std::move(destination));
    }
    return moved;
}

std::optional<Failure> missingProgram(const Settings& settings) {
    // Without our own program pkexec would have nothing to run; the user
    // reads what is missing rather than a bare failure.
    if (settings.program.empty() || ::access(settings.program.c_str(), X_OK) != 0) {
        return Failure::noRemovalProgram(settings.program.empty()
                                             ? QCoreApplication::applicationDirPath().toStdString()
                                             : kestrune::PathUtilities::parentPath(settings.program));
    }
    if (!settings.runner.empty() &&
        QStandardPaths::findExecutable(QString::fromStdString(settings.runner.front())).isEmpty()) {
        return Failure::noAdministratorTool();
    }
    return std::nullopt;
}

void moveToTrash(const std::vector<std::string>& paths, const Settings& settings, QObject* context, Done done) {
    const std::string runStamp = stamp(QDateTime::currentDateTimeUtc());
    if (auto missing = missingProgram(settings)) {
        done({{}, std::move(*missing)});
        return;
    }
    // An item on another drive than the home goes to that drive's own Trash.
    std::vector<std::string> trashFolders = {settings.trashFolder};
    for (std::string& folder : kestrune::PrivilegedTrashMove::volumeTrashFolders(
             paths, settings.trashFolder, settings.uid, kestrune::readMountInfo("/proc/self/mountinfo"))) {
        trashFolders.push_back(std::move(folder));
    }
    std::vector<std::string> filesFolders;
    for (const std::string& folder : trashFolders) {
        // Only the user makes them: anyone else's would be refused as not theirs.
        if (::geteuid() == settings.uid) makeTrashFolders(folder);
        filesFolders.push_back(kestrune::PathUtilities::joined(folder, "files"));
    }
    const kestrune::PrivilegedTrashMove::Request request{
        settings.uid, settings.trashFolder, settings.home,
        kestrune::PrivilegedRemovalScript::stagingName(runStamp), paths};
    std::vector<std::string> command = settings.runner;
    command.push_back(settings.program);
    for (std::string& argument : kestrune::PrivilegedTrashMove::arguments(request)) {
        command.push_back(std::move(argument));
    }

    auto* process = new QProcess(context);
    process->setProgram(QString::fromStdString(command.front()));
    QStringList arguments;
    for (std::size_t index = 1; index < command.size(); ++index) arguments.push_back(QString::fromStdString(command[index]));
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());

    const std::string stagingName = request.stagingName;
    auto finished = std::make_shared<bool>(false);
    auto finish = [process, paths, filesFolders, stagingName, done, finished](std::optional<Failure> failure,
                                                                              const QString& output) {
        if (*finished) return;
        *finished = true;
        Outcome outcome;
        outcome.failure = std::move(failure);
        for (const std::string& folder : stagingFolders(filesFolders, stagingName, output)) {
            for (auto& item : movedItems(paths, folder)) outcome.moved.push_back(std::move(item));
        }
        // In the order of the paths, whichever Trash each went to.
        const auto rank = [&paths](const MovedItem& item) {
            return std::find(paths.begin(), paths.end(), item.first) - paths.begin();
        };
        std::stable_sort(outcome.moved.begin(), outcome.moved.end(),
                         [&](const MovedItem& one, const MovedItem& other) { return rank(one) < rank(other); });
        process->deleteLater();
        done(std::move(outcome));
    };
    QObject::connect(process, &QProcess::finished, process, [process, finish](int status, QProcess::ExitStatus exit) {
        const QString errorText = QString::fromUtf8(process->readAllStandardError());
        const QString output = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
        if (exit != QProcess::NormalExit) {
            finish(Failure::failed(text("The items couldn’t be removed.")), {});
        } else if (status != 0) {
            finish(failureForExit(status, errorText), {});
        } else {
            finish(std::nullopt, output);
        }
    });
    const bool throughRunner = !settings.runner.empty();
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, finish, throughRunner](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         // The removal program was checked above: what could not start is
                         // pkexec, gone since. The user reads which package gives it; the
                         // log keeps the system's words.
                         kestrune::Log::notice("uninstaller", "pkexec could not start: " + process->errorString().toStdString());
                         finish(throughRunner ? Failure::noAdministratorTool() : Failure::failed(process->errorString()),
                                {});
                     });
    process->start();
}

void remove(const std::vector<std::string>& paths, const Settings& settings, QObject* context, Done done) {
    if (settings.sandboxed) {
        done({{}, Failure::failed(text("Not available in this version."))});
        return;
    }
    if (paths.empty()) {
        done({});
        return;
    }
    for (const std::string& path : paths) {
        if (!kestrune::PrivilegedRemovalScript::isAllowedPath(path)) {
            done({{}, Failure::notAllowed(path)});
            return;
        }
    }
    moveToTrash(paths, settings, context, std::move(done));
}

}  // namespace stellwick::PrivilegedRemover
