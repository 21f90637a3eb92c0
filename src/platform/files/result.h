// SPDX-License-Identifier: GPL-3.0-or-later
// What a call of the file layer gives back: its value, or the failure that kept it from one, with
// the reason in terms every backend can give. The caller decides by that reason where it reads the
// result; no global error code is left to read afterwards.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// Why a call failed, as far as any caller tells failures apart.
enum class reason {
  not_found,      // no such entry
  exists,         // something is there already
  not_directory,  // a component on the way is not a directory
  loop,           // too many links on the way, or a link where none may be followed
  access,         // not permitted
  no_space,       // the medium or the user's quota is full
  busy,           // taken by someone else
  io,             // the medium or the device failed
  gone,           // the medium stopped answering: the device is gone, or its file system's daemon died
  other,
};

// One failure: its reason, and the backend's own code for it (an errno value for the POSIX
// backend, 0 when it has none), which only a message showing the system's own words reads.
class failure {
 public:
  constexpr explicit failure(reason why, int native = 0) : why_(why), native_(native) {}
  constexpr reason why() const { return why_; }
  constexpr int native() const { return native_; }
  bool operator==(const failure&) const = default;

 private:
  reason why_;
  int native_;
};

// A value of T, or the failure. Nothing converts it to the bare value: a caller reads it through
// ok() or value(), so that no failure passes unseen.
template <class T = void>
class result {
 public:
  result(T value) : value_(std::move(value)) {}
  result(failure why) : failure_(why) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when not ok().
  const failure& error() const { return failure_; }

  // Only when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value where there is one, the failure left behind: for a caller that has no use for the
  // reason.
  std::optional<T> as_optional() const& { return value_; }
  std::optional<T> as_optional() && { return std::move(value_); }
  // A test of success, as a test of the optional reads.
  friend bool operator==(const result& r, std::nullopt_t) { return !r.ok(); }

 private:
  std::optional<T> value_;
  failure failure_{reason::other};
};

// An object the call made or opened, or the failure; the caller takes the object with
// std::move(r).value() once ok(). A null pointer given as the object is a failure of reason other.
template <class T>
class result<std::unique_ptr<T>> {
 public:
  template <class U>
  requires std::convertible_to<U*, T*> result(std::unique_ptr<U> value) : value_(std::move(value)) {}
  result(failure why) : failure_(why) {}

  bool ok() const { return value_ != nullptr; }
  explicit operator bool() const { return ok(); }
  // Only when not ok().
  const failure& error() const { return failure_; }

  // Only when ok().
  T* get() const { return value_.get(); }
  T* operator->() const { return value_.get(); }
  T& operator*() const { return *value_; }
  std::unique_ptr<T> value() && { return std::move(value_); }
  // A test of success, as a test of the pointer reads.
  friend bool operator==(const result& r, std::nullptr_t) { return !r.ok(); }

 private:
  std::unique_ptr<T> value_;
  failure failure_{reason::other};
};

// Done, or the failure; true when done.
template <>
class result<void> {
 public:
  result() = default;
  result(failure why) : failure_(why), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Only when not ok().
  const failure& error() const { return failure_; }

 private:
  failure failure_{reason::other};
  bool ok_ = true;
};

// Bytes read, written or copied, or the failure that moved none; count() is -1 on a failure. A
// count is never negative but for the special values a call names.
class byte_count {
 public:
  byte_count(std::int64_t count) : count_(count) {}
  byte_count(failure why) : count_(-1), failure_(why) {}

  bool ok() const { return count_ != -1; }
  // Only when the count is -1.
  const failure& error() const { return failure_; }
  std::int64_t count() const { return count_; }

 private:
  std::int64_t count_;
  failure failure_{reason::other};
};

}  // namespace platform
