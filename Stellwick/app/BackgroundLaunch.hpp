#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace stellwick {

// The status of the application's own login item: an XDG autostart entry
// "<config home>/autostart/org.stellwick.Stellwick.desktop". Enabled while the
// entry exists, is not hidden and starts a program that is there; notFound
// when the program it starts is gone (the application was moved or removed).
// The entry passes `loginLaunchArgument`, so a start at login can tell itself
// apart. A sandboxed run never reads or writes it. GUI thread only.
class BackgroundLaunch final : public QObject {
    Q_OBJECT
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    static constexpr const char* loginLaunchArgument = "--login-launch";
    // Whether these command-line arguments are those of a start at login.
    [[nodiscard]] static bool isLoginLaunch(const QStringList& arguments);

    // `entryPath` is the autostart entry; `program` the command it starts.
    BackgroundLaunch(QString entryPath, QString program, bool sandboxed, QObject* parent = nullptr);

    [[nodiscard]] Status status() const { return m_status; }
    // Reads the entry again and stores what it says.
    void refresh();
    // Writes the entry enabled or hidden (never deletes it), then reads the
    // status again; the write's failure text, or none.
    std::optional<QString> setEnabled(bool enabled);

signals:
    void statusChanged();

private:
    [[nodiscard]] Status readStatus() const;
    void setStatus(Status status);

    QString m_entryPath;
    QString m_program;
    bool m_sandboxed;
    Status m_status = Status::notRegistered;
};

}  // namespace stellwick
