#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Stellwick/app/AppModel.hpp"

// An application whose home, preferences, database, caches and Trash all
// live under `root`, which asks no questions and stops on a fatal error.
inline stellwick::AppEnvironment benchEnvironment(const std::string& root) {
    stellwick::AppEnvironment environment;
    environment.home = root + "/home";
    environment.preferencesPath = QString::fromStdString(root + "/config/preferences.json");
    environment.databaseFolder = root + "/data/org.stellwick.Stellwick";
    environment.cachesBase = root + "/cache";
    environment.trashLocations.dataHome = root + "/data";
    environment.library = kestrune::UserLibrary(
        environment.home, {root + "/data", root + "/config", root + "/cache", root + "/state"});
    environment.watchVolumes = false;
    environment.chooseFolder = [](const QString&, const QString&, const std::optional<std::string>&) {
        return std::optional<std::string>();
    };
    environment.revealInFileManager = [](const std::vector<std::string>&) { return true; };
    environment.fatal = [](const QString& message) { throw std::runtime_error(message.toStdString()); };
    return environment;
}
