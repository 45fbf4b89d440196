/*
 * Builds in-memory scan trees from short lists of rows and keeps the Qt event loop turning while
 * widgets settle. Tests refer to entries by index: the root is entry 0 and the rows follow from 1
 * in the order given, so a row names its parent by that number. The finished tree is shared and
 * const.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <ostream>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "tests/support/qt/AppFixture.hpp"  // waitUntil

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* stream) { *stream << '"' << text.toStdString() << '"'; }

namespace stellwick::testing {

// With rows {"docs", 0, directory} and {"a.txt", 1, {}, 10}, docs is entry 1 and a.txt lies inside
// it.
struct TreeRow {
    const char* name;
    std::int32_t parent;
    kestrune::ScanEntryFlags flags;
    std::int64_t size = 0;  // logical; allocated is rounded up to 4096
    double modified = 0;
};

// A tree made the way a scan makes one, without touching the disk.
inline std::shared_ptr<const kestrune::ScanTree> makeTree(const std::string& root, const std::vector<TreeRow>& rows) {
    kestrune::ScanTreeBuilder builder;
    builder.append(kestrune::ScanEntry(root, -1, kestrune::ScanEntryFlags::directory, 0, 0, 0, 0, 0, 0, 1, 1, 1));
    std::uint64_t inode = 2;
    for (const TreeRow& row : rows) {
        // Integer division rounds up: size 10 gives 4096, 4097 gives 8192, 0 stays 0.
        const std::int64_t allocated = (row.size + 4095) / 4096 * 4096;
        builder.append(kestrune::ScanEntry(row.name, row.parent, row.flags, row.size, allocated, 0, 0, row.modified,
                                           row.modified, inode++, 1, 1));
    }
    // Must run before the entries are moved out of the builder below.
    builder.aggregate();
    return std::make_shared<const kestrune::ScanTree>(root, std::move(builder.entries), std::move(builder.names),
                                                      kestrune::ScanTree::Clock::now(), 0,
                                                      std::vector<kestrune::ScanIssue>{}, std::nullopt, std::nullopt);
}

// Runs the event loop for `ms` milliseconds.
inline void spinEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace stellwick::testing
