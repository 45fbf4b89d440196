#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Kestrune/duplicates/VolumeIdentity.hpp"

namespace kestrune::testing {

// Drives that come and go on the test's say: every question goes to `answer`.
class FakeVolumeIdentityProbe final : public VolumeIdentityProbe {
public:
    std::optional<VolumeIdentity> identity(const std::string& path) const override {
        ++calls;
        return answer ? answer(path) : std::nullopt;
    }

    std::function<std::optional<VolumeIdentity>(const std::string& path)> answer;
    mutable int calls = 0;
};

}  // namespace kestrune::testing
