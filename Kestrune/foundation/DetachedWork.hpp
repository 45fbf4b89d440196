#pragma once

#include <exception>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace kestrune {

// How urgent detached work is; lower priorities run at a higher nice value.
enum class WorkPriority { userInitiated, utility, background };

// Lowers the calling thread's priority by `steps` nice values from what it
// is now, so work only ever yields, relative to the priority the process was
// started with, and never takes back what an administrator lowered. The nice
// value belongs to the thread on Linux and is inherited by the threads it
// starts. A failure leaves the priority as it was.
void lowerThreadPriority(int steps);

// Runs a blocking operation on a thread of its own and waits for it, passing
// the caller's cancellation on: when `callerStop` is requested, the
// operation's stop token is requested at once, while the caller still waits
// for whatever the operation then returns. The worker inherits nothing but the
// priority asked for, so the operation must not touch the caller's state
// unguarded. Blocks the calling thread: call it from worker code, never from
// the GUI thread.
namespace DetachedWork {

namespace detail {
void applyPriority(std::optional<WorkPriority> priority);
}  // namespace detail

// The operation takes a std::stop_token. Its value is returned; an exception
// it throws is caught on the worker and rethrown to the caller, so it never
// escapes a thread.
template <typename Operation>
auto run(std::optional<WorkPriority> priority, Operation operation, const std::stop_token& callerStop = {})
    -> std::invoke_result_t<Operation&, std::stop_token> {
    using Result = std::invoke_result_t<Operation&, std::stop_token>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        std::jthread worker([&](std::stop_token token) {
            detail::applyPriority(priority);
            try {
                operation(token);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        {
            std::stop_callback forward(callerStop, [&worker] { worker.request_stop(); });
            worker.join();
        }
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        std::jthread worker([&](std::stop_token token) {
            detail::applyPriority(priority);
            try {
                result.emplace(operation(token));
            } catch (...) {
                failure = std::current_exception();
            }
        });
        {
            std::stop_callback forward(callerStop, [&worker] { worker.request_stop(); });
            worker.join();
        }
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// The same for an operation that cannot fail.
template <typename Operation>
auto runNonThrowing(std::optional<WorkPriority> priority, Operation operation, const std::stop_token& callerStop = {})
    -> std::invoke_result_t<Operation&, std::stop_token> {
    static_assert(std::is_nothrow_invocable_v<Operation&, std::stop_token>,
                  "runNonThrowing takes an operation that cannot fail; use run");
    return run(priority, std::move(operation), callerStop);
}

}  // namespace DetachedWork
}  // namespace kestrune
