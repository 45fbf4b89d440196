#include "Stellwick/uninstaller/PrivilegedRemover.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimeZone>

#include <memory>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"
#include "Stellwick/app/AppModel.hpp"

namespace stellwick::PrivilegedRemover {
namespace {

QString text(const char* source) { return QCoreApplication::translate("PrivilegedRemover", source); }

// The staging folders this run may have made: the script's output when it
// printed one, else every folder of the Trash named after the run's stamp
// (a run that failed part-way prints nothing, but what it moved stays there).
std::vector<std::string> stagingFolders(const std::string& filesFolder, const std::string& stagingName,
                                        const QString& output) {
    std::vector<std::string> folders;
    const std::string printed = output.toStdString();
    if (!printed.empty()) {
        if (kestrune::PathUtilities::parentPath(printed) == filesFolder) folders.push_back(printed);
        return folders;
    }
    const QStringList names = QDir(QString::fromStdString(filesFolder))
                                  .entryList({QString::fromStdString(stagingName) + QStringLiteral(".*")},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) folders.push_back(kestrune::PathUtilities::joined(filesFolder, name.toStdString()));
    return folders;
}

}  // namespace

QString Failure::description() const {
    switch (kind) {
        case Kind::notAllowed:
            return text("%1 won’t remove %2 with admin rights.").arg(appDisplayName(), payload);
        case Kind::failed: return payload;
        case Kind::cancelled: return text("Cancelled.");
    }
    return payload;
}

std::string stamp(const QDateTime& moment) {
    return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHHmmss")).toStdString();
}

Failure failureForExit(int status, const QString& errorText) {
    if (status == 126) return Failure::cancelled();
    if (status == 127) return Failure::failed(text("You aren’t authorized to remove these items."));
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

void moveToTrash(const std::vector<std::string>& paths, const Settings& settings, QObject* context, Done done) {
    const std::string runStamp = stamp(QDateTime::currentDateTimeUtc());
    const auto invocation =
        kestrune::PrivilegedRemovalScript::build(paths, settings.home, settings.trashFolder, settings.uid, runStamp);
    std::vector<std::string> command = settings.runner;
    command.insert(command.end(), {"/bin/sh", "-c", invocation.script, "sh"});
    command.insert(command.end(), invocation.arguments.begin(), invocation.arguments.end());

    auto* process = new QProcess(context);
    process->setProgram(QString::fromStdString(command.front()));
    QStringList arguments;
    for (std::size_t index = 1; index < command.size(); ++index) arguments.push_back(QString::fromStdString(command[index]));
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());

    const std::string filesFolder = kestrune::PathUtilities::joined(settings.trashFolder, "files");
    const std::string stagingName = kestrune::PrivilegedRemovalScript::stagingName(runStamp);
    auto finished = std::make_shared<bool>(false);
    auto finish = [process, paths, filesFolder, stagingName, done, finished](std::optional<Failure> failure,
                                                                             const QString& output) {
        if (*finished) return;
        *finished = true;
        Outcome outcome;
        outcome.failure = std::move(failure);
        for (const std::string& folder : stagingFolders(filesFolder, stagingName, output)) {
            for (auto& item : movedItems(paths, folder)) outcome.moved.push_back(std::move(item));
        }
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
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(Failure::failed(process->errorString()), {});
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
