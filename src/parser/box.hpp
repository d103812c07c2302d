// Box<T>: a single owned heap value with value semantics (copying copies the value), used for
// the recursive children of the syntax tree. It may be declared while T is still incomplete.
#pragma once

#include <optional>
#include <utility>

namespace querywarden {

template <class T>
class OptionalBox;

// Owns exactly one T on the heap. Copy makes a deep copy, move transfers the allocation and
// leaves the source valueless (only destruction, assignment and valueless_after_move() are
// allowed on it then). Dereferencing a valueless box is undefined.
template <class T>
class Box {
 public:
  Box() : ptr_(new T()) {}
  // Implicit so that a child can be written as a plain value where a Box is expected.
  Box(const T& value) : ptr_(new T(value)) {}
  Box(T&& value) : ptr_(new T(std::move(value))) {}

  Box(const Box& other) : ptr_(other.ptr_ ? new T(*other.ptr_) : nullptr) {}
  Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}

  Box& operator=(const Box& other) {
    if (this != &other) {
      Box copy(other);
      swap(copy);
    }
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      delete ptr_;
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  Box& operator=(T&& value) {
    Box fresh(std::move(value));
    swap(fresh);
    return *this;
  }

  ~Box() { delete ptr_; }

  void swap(Box& other) noexcept { std::swap(ptr_, other.ptr_); }
  friend void swap(Box& a, Box& b) noexcept { a.swap(b); }

  bool valueless_after_move() const noexcept { return ptr_ == nullptr; }

  T& operator*() & { return *ptr_; }
  const T& operator*() const& { return *ptr_; }
  T&& operator*() && { return std::move(*ptr_); }
  T* operator->() { return ptr_; }
  const T* operator->() const { return ptr_; }
  T* get() { return ptr_; }
  const T* get() const { return ptr_; }

 private:
  friend class OptionalBox<T>;
  struct Empty {};
  explicit Box(Empty) noexcept : ptr_(nullptr) {}

  T* ptr_;
};

// An optional Box<T> in the space of one pointer: std::optional<Box<T>>'s interface (what the
// tree's optional children use of it), with the valueless box as the empty state. Dereferencing
// gives the Box, as std::optional<Box<T>> does.
template <class T>
class OptionalBox {
 public:
  OptionalBox() noexcept : box_(typename Box<T>::Empty{}) {}
  OptionalBox(std::nullopt_t) noexcept : OptionalBox() {}
  OptionalBox(Box<T>&& box) noexcept : box_(std::move(box)) {}
  OptionalBox(T&& value) : box_(std::move(value)) {}

  OptionalBox& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  OptionalBox& operator=(Box<T>&& box) noexcept {
    box_ = std::move(box);
    return *this;
  }
  OptionalBox& operator=(T&& value) {
    box_ = std::move(value);
    return *this;
  }

  bool has_value() const noexcept { return !box_.valueless_after_move(); }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { box_ = Box<T>(typename Box<T>::Empty{}); }

  Box<T>& operator*() & { return box_; }
  const Box<T>& operator*() const& { return box_; }
  Box<T>&& operator*() && { return std::move(box_); }
  Box<T>* operator->() { return &box_; }
  const Box<T>* operator->() const { return &box_; }

 private:
  Box<T> box_;
};

// std::optional<T>'s interface (what the tree's seldom written fields use of it) with the value
// on the heap: one pointer in the record instead of a T and a flag.
template <class T>
class HeapOptional {
 public:
  HeapOptional() noexcept = default;
  HeapOptional(std::nullopt_t) noexcept {}
  HeapOptional(T&& value) : box_(std::move(value)) {}

  HeapOptional& operator=(std::nullopt_t) noexcept {
    box_.reset();
    return *this;
  }
  HeapOptional& operator=(T&& value) {
    box_ = std::move(value);
    return *this;
  }

  bool has_value() const noexcept { return box_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { box_.reset(); }

  T& operator*() { return **box_; }
  const T& operator*() const { return **box_; }
  T* operator->() { return (*box_).get(); }
  const T* operator->() const { return (*box_).get(); }

 private:
  OptionalBox<T> box_;
};

}  // namespace querywarden
