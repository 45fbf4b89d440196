#pragma once

#include <stop_token>

namespace kestrune {

// Long work takes a std::stop_token and checks it between units of work (a
// folder, a file, a batch step). Being stopped is an outcome the caller sees in
// the result, never an exception that crosses a thread. `Cancelled` is the
// error value for work that has nothing more specific to say.
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};

[[nodiscard]] inline bool isCancelled(const std::stop_token& token) noexcept {
    return token.stop_requested();
}

}  // namespace kestrune
