#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;

namespace stellwick {

// Runs the administrator's removal program, which moves items the user may
// not move into a fresh staging folder in the user's Trash (an item on
// another drive: in that drive's Trash), and turns its ending into the items
// now in the Trash or a failure the user can read. The
// program runs as `pkexec --disable-internal-agent PROGRAM UID TRASH HOME
// STAGING-NAME PATH...`: no shell, every path an argument of its own.
// Asynchronous: the process runs beside the GUI thread and `done` is called
// there. Stateless.
namespace PrivilegedRemover {

struct Failure {
    // What pkexec said: the authorization service could not be reached, no
    // authentication agent answered, the system refused the rights, or the
    // password dialog was dismissed; or pkexec itself is not there, or our
    // own removal program is not.
    enum class Kind {
        notAllowed,
        failed,
        cancelled,
        noAuthority,
        noAuthenticationAgent,
        notAuthorized,
        noAdministratorTool,
        noRemovalProgram
    };
    Kind kind = Kind::failed;
    // notAllowed: the refused path; failed: the message; noRemovalProgram:
    // the folder the program was looked for in
    QString payload;

    [[nodiscard]] QString description() const;
    [[nodiscard]] static Failure notAllowed(const std::string& path) {
        return {Kind::notAllowed, QString::fromStdString(path)};
    }
    [[nodiscard]] static Failure failed(QString message) { return {Kind::failed, std::move(message)}; }
    [[nodiscard]] static Failure cancelled() { return {Kind::cancelled, {}}; }
    [[nodiscard]] static Failure noAuthority() { return {Kind::noAuthority, {}}; }
    [[nodiscard]] static Failure noAuthenticationAgent() { return {Kind::noAuthenticationAgent, {}}; }
    [[nodiscard]] static Failure notAuthorized() { return {Kind::notAuthorized, {}}; }
    [[nodiscard]] static Failure noAdministratorTool() { return {Kind::noAdministratorTool, {}}; }
    [[nodiscard]] static Failure noRemovalProgram(const std::string& folder) {
        return {Kind::noRemovalProgram, QString::fromStdString(folder)};
    }
    friend bool operator==(const Failure&, const Failure&) = default;
};

using MovedItem = std::pair<std::string, std::string>;  // (source, destination in the Trash)

// What a run did: the items found in the staging folder afterwards, whatever
// the ending (a program that failed part-way leaves what it moved there), and
// the failure, if any.
struct Outcome {
    std::vector<MovedItem> moved;
    std::optional<Failure> failure;
};

// Who runs the program and where its items go. `runner` is put in front of
// "PROGRAM ARG..."; tests give none, so the program runs as themselves on
// fixtures.
struct Settings {
    std::vector<std::string> runner = {"/usr/bin/pkexec", "--disable-internal-agent"};
    std::string program;      // the removal program (programBesideApplication())
    std::string home;         // the user's real home folder
    std::string trashFolder;  // the user's home Trash ($XDG_DATA_HOME/Trash)
    std::uint32_t uid = 0;    // the user the moved items are given to
    bool sandboxed = false;
};

using Done = std::function<void(Outcome)>;

// The failure a run would end with before anything is asked: the removal
// program, or the runner's own program (pkexec), is missing or can't be run.
// None when the password can be asked for.
[[nodiscard]] std::optional<Failure> missingProgram(const Settings& settings);

// Moves system items (launchd jobs, helper tools, support folders) after
// checking every path against the places the administrator may act on.
void remove(const std::vector<std::string>& paths, const Settings& settings, QObject* context, Done done);
// Moves paths the caller has already checked, with the caller's prompt.
void moveToTrash(const std::vector<std::string>& paths, const Settings& settings, QObject* context, Done done);

// The removal program built and installed beside the running application.
[[nodiscard]] std::string programBesideApplication();
// "2025-03-07T141502" for that moment in UTC.
[[nodiscard]] std::string stamp(const QDateTime& moment);
// The failure a run ended with, as pkexec reports it: 126 the password
// dialog was dismissed; 127 no authorization service reached, no
// authentication agent, or not authorized, as its error text says; pkexec's
// own message goes to the log. Any other status:
// the first three lines (at most 600 characters) of the error text, or a
// general sentence without one.
[[nodiscard]] Failure failureForExit(int status, const QString& errorText);
// The (source, destination) pairs of `paths` whose staged name exists in
// `stagingFolder`, in path order.
[[nodiscard]] std::vector<MovedItem> movedItems(const std::vector<std::string>& paths,
                                                const std::string& stagingFolder);

}  // namespace PrivilegedRemover
}  // namespace stellwick
