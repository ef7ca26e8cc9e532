// A value or a human-readable failure message. Messages are part of the
// command interface: the page matches their text, so they are kept verbatim.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace orvalis {

// The failure side of a Result; built with fail("...").
struct Failure {
    std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : data_(std::in_place_index<1>, std::move(failure.message)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        check();
        return std::get<0>(data_);
    }
    const T& value() const& {
        check();
        return std::get<0>(data_);
    }
    T&& value() && {
        check();
        return std::get<0>(std::move(data_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const {
        if (ok()) throw std::logic_error("Result::error() on a success");
        return std::get<1>(data_);
    }
    // Passes the failure on as another Result type.
    Failure failure() const { return Failure{error()}; }

    T value_or(T fallback) const& { return ok() ? std::get<0>(data_) : std::move(fallback); }

private:
    void check() const {
        if (!ok()) throw std::runtime_error(std::get<1>(data_));
    }
    std::variant<T, std::string> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), message_(std::move(failure.message)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        if (ok()) throw std::logic_error("Result::error() on a success");
        return message_;
    }
    Failure failure() const { return Failure{error()}; }

private:
    bool failed_ = false;
    std::string message_;
};

using Status = Result<void>;

}  // namespace orvalis
