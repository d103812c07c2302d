// Box<T>: a single owned heap value with value semantics (copying copies the value), used for
// the recursive children of the syntax tree. It may be declared while T is still incomplete.
#pragma once

#include <utility>

namespace querywarden {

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
  T* ptr_;
};

}  // namespace querywarden
