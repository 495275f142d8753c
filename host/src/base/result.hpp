#pragma once
// Failures as values. Every error has a code from one closed list, so a
// caller can switch on it, and the text the page or the log shows; the page
// sees only the text, exactly as the service wrote it.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sorbel {

enum class error_code {
  invalid_key,        // a page call without this launch's invocation key
  malformed_command,  // a page call that names no service or command
  not_allowed,        // the window's grant does not cover the command
  not_found,          // no service answers the command, or no such handle
  invalid_arguments,  // an argument is missing or has the wrong shape
  forbidden,          // an address or a path outside the command's scope
  unsupported,        // a request the service does not take (several files at once)
  busy,               // a limit on open requests or a read already waiting
  too_large,          // a file, manifest or package over its limit
  cancelled,          // the page cancelled the request
  io,                 // the system refused to open, read, write or start something
  network,            // a transfer failed or answered with an error status
  invalid_data,       // a manifest, key or signature that cannot be read
  unverified,         // a signature that does not verify
};

struct error {
  error_code code;
  std::string message;
};

template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  result(sorbel::error e) : value_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(value_); }
  const T& value() const& { return std::get<0>(value_); }
  T&& value() && { return std::get<0>(std::move(value_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const sorbel::error& error() const { return std::get<1>(value_); }

 private:
  std::variant<T, sorbel::error> value_;
};

template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(sorbel::error e) : error_(std::move(e)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const sorbel::error& error() const { return *error_; }

 private:
  std::optional<sorbel::error> error_;
};

inline result<void> success() { return {}; }

}  // namespace sorbel
