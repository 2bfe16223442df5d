// Expected-or-error results of the runtime. std::expected where the compiler offers it
// (g++ 12 in C++23 mode); a small equivalent for compilers whose library lacks it (clang 14
// over libstdc++ 12, used for the fuzz build).
#pragma once

#include <string>
#include <utility>
#include <variant>

#if __has_include(<expected>)
#include <expected>
#endif

namespace rex {

#if defined(__cpp_lib_expected)
// Both branches define the same two names, so callers should keep to the members that the fallback
// below also offers.
template <class T, class E>
using expected = std::expected<T, E>;
template <class E>
using unexpected = std::unexpected<E>;
#else
template <class E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  const E& error() const& { return e_; }
  E& error() & { return e_; }
  E&& error() && { return std::move(e_); }
 private:
  E e_;
};
// Lets unexpected(e) deduce the error type from its argument.
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  // Takes anything T can be built from, so a function can simply return its value. The type itself
  // is excluded so that copies and moves do not land in this constructor.
  template <class U = T>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, expected>)
  expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  // Implicit, so the result of MakeError can be returned directly as a Result of any T. The index,
  // not the type, picks the alternative, which keeps value and error apart even when T and E are
  // the same type.
  template <class G>
  expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <class G>
  expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u.error())) {}
  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // In this fallback std::get throws std::bad_variant_access when an error is held, and operator*
  // and -> come through here too. Check has_value first.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  template <class U>
  T value_or(U&& u) const& { return has_value() ? value() : static_cast<T>(std::forward<U>(u)); }
 private:
  std::variant<T, E> v_;
};

// With no value to store, a flag tells success from failure. The error member exists in both
// states, so E must be default-constructible, and error() on a success returns that default
// instead of throwing.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  expected() = default;
  template <class G>
  expected(const unexpected<G>& u) : e_(u.error()), ok_(false) {}
  template <class G>
  expected(unexpected<G>&& u) : e_(std::move(u.error())), ok_(false) {}
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const {}
  E& error() & { return e_; }
  const E& error() const& { return e_; }
 private:
  E e_{};
  bool ok_ = true;
};
#endif

enum class ErrorKind : int {
  kNone = 0,
  kInvalidArgument = 1,
  kNotFound = 2,
  kIo = 3,
  kOutOfMemory = 4,
  kUnsupported = 5,
  kFailed = 6,
};

// An error of the runtime: its kind, a message and a numeric code (0 when none).
struct Error {
  ErrorKind kind = ErrorKind::kNone;
  std::string message;
  int code = 0;
};

// Result<> stands for an operation that yields nothing but success or an error.
template <class T = void>
using Result = expected<T, Error>;

// Names no value type, so one call fits every Result; ReadRegularFile passes errno as the code
// where a system call failed.
inline unexpected<Error> MakeError(ErrorKind kind, std::string message, int code = 0) {
  return unexpected<Error>(Error{kind, std::move(message), code});
}

}  // namespace rex
