#pragma once

#include <memory>

#include "Kestrune/scanning/ScanTree.hpp"

namespace stellwick {

// What the Disk Explorer reads of the application: the current tree and the
// size setting. The application's root model answers it; tests and the
// screen's previews use SimpleAnalyzerContext. GUI thread only.
class AnalyzerContext {
public:
    virtual ~AnalyzerContext() = default;
    // The current scan, or null before the first one.
    [[nodiscard]] virtual std::shared_ptr<const kestrune::ScanTree> tree() const = 0;
    // Allocated (on-disk) sizes when true, logical sizes when false.
    [[nodiscard]] virtual bool useAllocatedSize() const = 0;
};

// A context holding its values; whoever replaces the tree tells the model
// (reset for another scan, carryOver for an updated one).
class SimpleAnalyzerContext final : public AnalyzerContext {
public:
    [[nodiscard]] std::shared_ptr<const kestrune::ScanTree> tree() const override { return m_tree; }
    [[nodiscard]] bool useAllocatedSize() const override { return m_useAllocatedSize; }
    void setTree(std::shared_ptr<const kestrune::ScanTree> tree) { m_tree = std::move(tree); }
    void setUseAllocatedSize(bool use) { m_useAllocatedSize = use; }

private:
    std::shared_ptr<const kestrune::ScanTree> m_tree;
    bool m_useAllocatedSize = true;
};

}  // namespace stellwick
