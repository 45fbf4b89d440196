#include "tests/support/qt/PrivateBus.hpp"

namespace stellwick::testing {

PrivateBus::PrivateBus() {
    kestrune::testing::makeFolders(serviceFolder());
    const std::string configuration = m_folder / "session.conf";
    // An abstract socket, named after the folder: a socket's path must be
    // short, and an address spells a space in it otherwise, so a socket in a
    // deep or spaced temporary folder would not do.
    const std::string folder = m_folder.path();
    const std::string listenName = "stellwick-test-bus-" + folder.substr(folder.rfind('/') + 1);
    kestrune::testing::writeFile(
        configuration,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:abstract=" + listenName + "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>" + serviceFolder() + "</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n");
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + QString::fromStdString(configuration),
                    QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000)) {
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
}

PrivateBus::~PrivateBus() {
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

}  // namespace stellwick::testing
