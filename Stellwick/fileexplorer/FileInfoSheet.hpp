#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/uninstaller/SizeMeasurement.hpp"
#include "Stellwick/fileexplorer/FileDetails.hpp"

class QVBoxLayout;

namespace stellwick {

class AppModel;

// "1.2 MB (1,234,567 bytes), 1.3 MB on disk", "At least " in front when partial.
[[nodiscard]] QString measuredSizeText(std::int64_t logical, std::int64_t allocated, bool partial);
// "Calculating…" before a measurement, "Couldn’t be read", "—" for other cases.
[[nodiscard]] QString infoSizeText(const std::optional<kestrune::SizeMeasurement>& measurement);
// The sum over the measured paths; partial unless every path is known.
[[nodiscard]] QString infoTotalSizeText(const std::vector<std::string>& paths,
                                        const std::map<std::string, kestrune::SizeMeasurement>& sizes);
// "2 Folder and 1 Plain text": kinds by count, largest first.
[[nodiscard]] QString infoKindSummary(const std::vector<std::string>& paths,
                                      const std::map<std::string, FileDetails>& details);

// The information sheet for one or many paths: details read first, then
// sizes measured one path at a time on m_worker with a measurer of its own;
// closing stops the measuring. Changes nothing. GUI thread only.
class FileInfoSheet final : public QDialog {
    Q_OBJECT
public:
    // Launches an application on one file; the default runs its Exec line
    // without a shell. Tests replace it.
    using Launcher = std::function<void(const DesktopApplication& application, const std::string& path)>;

    FileInfoSheet(AppModel& app, std::vector<std::string> paths, DesktopApplications applications,
                  QWidget* parent = nullptr);
    ~FileInfoSheet() override;

    [[nodiscard]] const std::map<std::string, FileDetails>& details() const { return m_details; }
    [[nodiscard]] const std::map<std::string, kestrune::SizeMeasurement>& sizes() const { return m_sizes; }
    // The label–value rows shown now, for tests.
    [[nodiscard]] std::vector<std::pair<QString, QString>> rows() const;
    // Every text shown now, for tests.
    [[nodiscard]] QStringList texts() const;

    Launcher launch;

signals:
    void measured();

private:
    void loadDetails();
    void startMeasuring();
    void rebuild();
    void buildOne(QVBoxLayout* column, const std::string& path);
    void buildMany(QVBoxLayout* column);

    AppModel& m_app;  // borrowed; outlives the sheet
    std::vector<std::string> m_paths;
    DesktopApplications m_applications;
    std::map<std::string, FileDetails> m_details;
    std::map<std::string, kestrune::SizeMeasurement> m_sizes;
    QWidget* m_content = nullptr;
    std::vector<std::pair<QString, QString>> m_rows;
    std::jthread m_worker;  // last member, so stopped and joined first
};

// Presents the information sheet over `window` whenever AppModel asks for
// one, and clears the request when it closes.
void presentFileInfoSheets(AppModel& app, QWidget* window);

}  // namespace stellwick
