#pragma once

#include <QProcess>
#include <QString>

#include <string>

#include "tests/support/TestSupport.hpp"

namespace stellwick::testing {

// A session bus of its own (a dbus-daemon started and stopped here), so nothing
// reaches the desktop's. Its configuration is written here too: the system's
// default one would make every service installed on the machine (a desktop's
// notification daemon) activatable on it. Only `serviceFolder()` is searched.
class PrivateBus final {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] const QString& address() const { return m_address; }
    // Where the bus looks for activatable services' files; empty at the start.
    [[nodiscard]] std::string serviceFolder() const { return m_folder / "services"; }

private:
    kestrune::testing::TemporaryDirectory m_folder;
    QProcess m_daemon;
    QString m_address;
};

}  // namespace stellwick::testing
