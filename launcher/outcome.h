// A value or a failure text. Every launcher command and most of the operations behind
// it end in one of the two; there are no error codes.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace launcher {

struct Failure {
  std::string text;
};

template <class T>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Outcome(Failure failure) : error_(std::move(failure.text)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

struct Unit {};

using Status = Outcome<Unit>;

inline Status Ok() { return Unit{}; }

}  // namespace launcher
