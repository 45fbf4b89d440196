#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace stellwick {

// The status of the application's own login item: an XDG autostart entry
// "<config home>/autostart/org.stellwick.Stellwick.desktop". Enabled while the
// entry exists and is not hidden; a sandboxed run never reads or writes it.
// GUI thread only.
class BackgroundLaunch final : public QObject {
    Q_OBJECT
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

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
