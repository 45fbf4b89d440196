// The application model under a storm: while another thread makes, removes and
// renames files and folders, the GUI thread refreshes, rescans, stops scans,
// moves items to the Trash and undoes, in an order drawn from a seed. Afterwards
// the tree must be what a fresh scan reads. Run longer or with another seed
// through STELLWICK_STRESS_STEPS and STELLWICK_STRESS_SEED; the sanitizer
// builds run it as it is.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/fileops/ExpectedItemState.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "tests/kestrune/scanning/TreeComparison.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::scanAndWait;
using testing::waitUntil;
namespace fs = std::filesystem;

unsigned numberFromEnvironment(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
}

// A folder below `root`, up to three levels down, drawn at random; the root
// when a level has no folders.
std::string randomFolder(const std::string& root, std::mt19937& random) {
    std::string folder = root;
    const int depth = static_cast<int>(random() % 4);
    for (int level = 0; level < depth; ++level) {
        std::vector<std::string> folders;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
        }
        if (folders.empty()) break;
        folder = folders[random() % folders.size()];
    }
    return folder;
}

// Any entry directly in `folder`; empty when it has none.
std::string randomEntry(const std::string& folder, std::mt19937& random) {
    std::vector<std::string> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries.empty() ? std::string() : entries[random() % entries.size()];
}

// Changes files and folders below the root until told to stop. Every step may
// fail (the GUI thread moved the item to the Trash meanwhile): that is part of it.
class Churn {
public:
    Churn(std::string root, unsigned seed) : m_root(std::move(root)), m_random(seed) {
        m_thread = std::thread([this] { run(); });
    }
    ~Churn() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void run() {
        int serial = 0;
        while (!m_stop) {
            const std::string folder = randomFolder(m_root, m_random);
            std::string name = std::to_string(++serial);
            name.insert(name.begin(), 'c');
            std::error_code error;
            switch (m_random() % 6) {
            case 0:
            case 1:
                kestrune::testing::writeFile(folder + "/" + name + ".txt", std::string(m_random() % 5000, 'c'));
                break;
            case 2:
                for (int file = 0; file < static_cast<int>(m_random() % 6); ++file) {
                    kestrune::testing::writeFile(folder + "/" + name + "/f" + std::to_string(file), "folder");
                }
                fs::create_directories(folder + "/" + name, error);
                break;
            case 3:
                if (const std::string entry = randomEntry(folder, m_random); !entry.empty()) fs::remove_all(entry, error);
                break;
            default:
                // Within the tree, a folder possibly into one of its own (refused by the system).
                if (const std::string entry = randomEntry(folder, m_random); !entry.empty()) {
                    fs::rename(entry, randomFolder(m_root, m_random) + "/" + name, error);
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500 + m_random() % 3000));
        }
    }

    std::string m_root;
    std::mt19937 m_random;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(AppModelStress, RefreshRescanStopTrashAndUndoUnderChangesEndWithTheTreeOnDisk) {
    const unsigned seed = numberFromEnvironment("STELLWICK_STRESS_SEED", 84);
    const unsigned steps = numberFromEnvironment("STELLWICK_STRESS_STEPS", 60);
    SCOPED_TRACE("seed " + std::to_string(seed));
    AppFixture fixture;
    int unfinished = 0;  // batches and undos whose follow-up has not run yet
    const std::string root = fixture.path("home/Stress");
    for (int folder = 0; folder < 120; ++folder) {
        for (int file = 0; file < 8; ++file) {
            kestrune::testing::writeFile(root + "/a" + std::to_string(folder % 12) + "/b" + std::to_string(folder) +
                                             "/f" + std::to_string(file),
                                         std::string(100 * file, 's'));
        }
    }
    auto model = fixture.makeModel();
    model->setUndoOfferDuration(std::chrono::milliseconds(200));
    ASSERT_TRUE(scanAndWait(*model, root));

    std::mt19937 random(seed);
    {
        Churn churn(root, seed + 1);
        for (unsigned step = 0; step < steps; ++step) {
            switch (random() % 8) {
            case 0:
            case 1:
                model->applyPendingChanges();  // the banner's Refresh; a full scan when nothing is pending
                break;
            case 2:
                model->startScan(root);
                break;
            case 3:
                model->cancelScan();
                break;
            case 4: {
                const std::string folder = randomFolder(root, random);
                model->queueRefresh({folder});
                break;
            }
            case 5:
            case 6: {
                const TreePtr tree = model->tree();
                if (!tree || tree->entryCount() < 2) break;
                const std::string path =
                    tree->path(1 + static_cast<std::int32_t>(random() % static_cast<unsigned>(tree->entryCount() - 1)));
                const auto expected = kestrune::ExpectedItemState::current(path);
                if (!expected) break;
                ++unfinished;
                model->performBatch({kestrune::FileOperationRequest{kestrune::FileOperationRequest::Trash{path}}},
                                    {{path, *expected}}, false,
                                    [&](const kestrune::BatchOperationResult&) { --unfinished; });
                break;
            }
            default: {
                auto records = model->lastUndoableRecords();
                if (records.empty()) break;
                ++unfinished;
                model->undo(std::move(records), [&] { --unfinished; });
                break;
            }
            }
            waitUntil([] { return false; }, std::chrono::milliseconds(random() % 40));
        }
    }

    // The storm is over: every operation ends, then the changes still
    // reported are applied until none come.
    ASSERT_TRUE(waitUntil([&] { return unfinished == 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil([&] { return !model->isScanning(); }, std::chrono::seconds(60)));
    for (int round = 0; round < 6; ++round) {
        waitUntil([] { return false; }, std::chrono::milliseconds(1500));  // the change stream's latency and more
        if (model->tree() && model->tree()->rootPath() == root && model->pendingChanges().isEmpty()) break;
        bool finished = false;
        const auto connection = QObject::connect(model.get(), &AppModel::scanFinished, [&] { finished = true; });
        if (model->tree()) {
            model->applyPendingChanges();
        } else {
            model->startScan(root);
        }
        ASSERT_TRUE(waitUntil([&] { return finished; }, std::chrono::seconds(60)));
        QObject::disconnect(connection);
    }
    ASSERT_NE(model->tree(), nullptr);
    ASSERT_EQ(model->tree()->rootPath(), root);
    EXPECT_TRUE(model->pendingChanges().isEmpty());
    EXPECT_FALSE(model->isScanning());
    kestrune::testing::expectSameEntries(*model->tree(), kestrune::testing::freshScan(root));
}

}  // namespace
}  // namespace stellwick
