// The core's error value and the Result type every fallible core operation returns.
// Nothing here throws; the Python layer turns a CypherError into ValueError.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace querywarden {

// A failure of the core: a kind and the message text shown after the kind's prefix.
class CypherError {
 public:
  enum class Kind { Parse, Semantic, Generator };

  static CypherError parse(std::string message) { return {Kind::Parse, std::move(message)}; }
  static CypherError semantic(std::string message) { return {Kind::Semantic, std::move(message)}; }
  static CypherError generator(std::string message) {
    return {Kind::Generator, std::move(message)};
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // "Parse error: {}", "Semantic error: {}" or "Generator error: {}".
  std::string display() const {
    std::string_view prefix = kind_ == Kind::Parse      ? "Parse error: "
                              : kind_ == Kind::Semantic ? "Semantic error: "
                                                        : "Generator error: ";
    std::string out(prefix);
    out += message_;
    return out;
  }

 private:
  CypherError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

// Wraps an error value so that Result<T, E> can be built from it even when T and E coincide.
template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

// A value or an error, with std::expected's names so that a move to C++23 is one alias.
template <class T, class E = CypherError>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  Result(Unexpected<U> error) : data_(std::in_place_index<1>, std::move(error.error)) {}
  Result(E error)
    requires(!std::is_same_v<T, E>)
      : data_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

}  // namespace querywarden
