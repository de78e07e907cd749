// Errors are values. Every fallible operation returns Result<T>: either its value
// or an Error whose message is the system's own text. Context is added by a
// fixed prefix in front of the wrapped message ("base: " + "XML at byte 3: ...").
// An error caused by the operating system also keeps the system's error number,
// so that callers can tell causes apart without reading the message, whose
// reason text follows the process locale.
//
// The standard std::expected is used where the library has it. The fuzzing
// build compiles with clang 14, whose headers lack it; for that build a small
// stand-in with the same surface (has_value, value, error, *, ->) is used.
// Code that must build under both sticks to that surface and to Fail().
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include <cstdlib>
#include <optional>
#include <variant>
#endif

namespace tarnel::base {

struct Error {
  std::string message;
  int errnum = 0;  // the errno value behind the error (ENOENT, ...); 0 when none
};

#if defined(__cpp_lib_expected)
template <class T>
using Result = std::expected<T, Error>;
using Unexpected = std::unexpected<Error>;
#else
class Unexpected {
 public:
  explicit Unexpected(Error e) : error_(std::move(e)) {}
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
};

template <class T>
class [[nodiscard]] ResultCompat {
 public:
  ResultCompat() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  template <class U = T>
  requires std::is_constructible_v<T, U&&> &&
      (!std::is_same_v<std::decay_t<U>, Unexpected>)&&(!std::is_same_v<std::decay_t<U>, ResultCompat>)
          ResultCompat(U&& v)
      : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  ResultCompat(Unexpected u) : v_(std::in_place_index<1>, std::move(u).error()) {}
  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & {
    check();
    return std::get<0>(v_);
  }
  const T& value() const& {
    check();
    return std::get<0>(v_);
  }
  T&& value() && {
    check();
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Error& error() & { return std::get<1>(v_); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }
  template <class U>
  T value_or(U&& other) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(other));
  }
  template <class U>
  T value_or(U&& other) && {
    return has_value() ? std::get<0>(std::move(v_)) : static_cast<T>(std::forward<U>(other));
  }

 private:
  void check() const {
    if (v_.index() != 0) std::abort();
  }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] ResultCompat<void> {
 public:
  ResultCompat() = default;
  ResultCompat(Unexpected u) : err_(std::move(u).error()) {}
  bool has_value() const { return !err_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (err_) std::abort();
  }
  void operator*() const {}
  Error& error() & { return *err_; }
  const Error& error() const& { return *err_; }
  Error&& error() && { return std::move(*err_); }

 private:
  std::optional<Error> err_;
};

template <class T>
using Result = ResultCompat<T>;
#endif

// Fail builds the error alternative of any Result: `return base::Fail("...")`.
inline Unexpected Fail(std::string message) { return Unexpected(Error{std::move(message)}); }
inline Unexpected Fail(Error e) { return Unexpected(std::move(e)); }

// Wrap puts a context prefix in front of an error's message; the system's
// error number stays.
inline Error Wrap(std::string_view prefix, const Error& e) {
  std::string m(prefix);
  m += e.message;
  return Error{std::move(m), e.errnum};
}

}  // namespace tarnel::base

namespace tarnel {
using base::Error;
using base::Fail;
using base::Result;
using base::Wrap;
}  // namespace tarnel
