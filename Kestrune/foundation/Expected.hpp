#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace kestrune {

// The error side of an Expected, spelled as in C++23: `return Unexpected(error);`.
template <typename E>
class Unexpected {
public:
    explicit Unexpected(E error) : m_error(std::move(error)) {}
    E& error() & { return m_error; }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

// A value or the error that prevented it. Shaped like C++23 std::expected so
// it can be swapped for it once the toolchain has one. Reading the wrong side
// is a broken invariant and throws std::bad_variant_access.
template <typename T, typename E>
class Expected {
public:
    using value_type = T;
    using error_type = E;

    template <typename U = T,
              typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, Expected> &&
                                          !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
    Expected(U&& value) : m_storage(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
    template <typename G>
    Expected(Unexpected<G> error)  // NOLINT
        : m_storage(std::in_place_index<1>, std::move(error).error()) {}

    [[nodiscard]] bool has_value() const noexcept { return m_storage.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(m_storage); }
    const E& error() const& { return std::get<1>(m_storage); }
    E&& error() && { return std::get<1>(std::move(m_storage)); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    friend bool operator==(const Expected&, const Expected&) = default;

private:
    std::variant<T, E> m_storage;
};

// Success without a value.
template <typename E>
class Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> error) : m_error(std::move(error).error()), m_failed(true) {}  // NOLINT

    [[nodiscard]] bool has_value() const noexcept { return !m_failed; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const {
        if (m_failed) throw std::bad_variant_access();
    }

    E& error() & { return m_error; }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

    friend bool operator==(const Expected&, const Expected&) = default;

private:
    E m_error{};
    bool m_failed = false;
};

}  // namespace kestrune
