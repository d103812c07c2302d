// Views of a label expression (ast::LabelExpr) for the stages that read one: the names every
// match has, the alternatives one of which it has, the names a relationship excludes, and every
// name or dynamic label in text order. Every reader of a label expression goes through these,
// so that what each check may conclude from an expression is said once.
//
// The views are cautious where the checks have always been: a name counts only when it stands
// bare at the top of the expression (or directly under its top-level & or |), not when written
// inside parentheses or under !.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "parser/ast.hpp"

namespace querywarden::ast {

// The name a label expression is, when it is a name written bare (not in parentheses).
inline const Name* bare_name(const LabelExpr& expr) {
  return expr.parenthesized ? nullptr : std::get_if<Name>(&expr.node);
}

// The name of `!name` written bare, once.
inline const Name* excluded_name(const LabelExpr& expr) {
  const auto* negation = expr.parenthesized ? nullptr : std::get_if<LabelExpr::Not>(&expr.node);
  return negation == nullptr ? nullptr : bare_name(*negation->operand);
}

// Some operands of a label expression seen as names: those that are a name written bare (or,
// for the names an expression excludes, a bare `!name`), in written order; the others are
// skipped.
class NameRun {
 public:
  class Iterator {
   public:
    using value_type = Name;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const LabelExpr* at, const LabelExpr* end, bool excluded)
        : at_(at), end_(end), excluded_(excluded) {
      skip();
    }
    const Name& operator*() const { return *name_of(*at_); }
    const Name* operator->() const { return name_of(*at_); }
    Iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    const Name* name_of(const LabelExpr& expr) const {
      return excluded_ ? excluded_name(expr) : bare_name(expr);
    }
    void skip() {
      while (at_ != end_ && name_of(*at_) == nullptr) ++at_;
    }
    const LabelExpr* at_ = nullptr;
    const LabelExpr* end_ = nullptr;
    bool excluded_ = false;
  };

  NameRun() = default;
  NameRun(std::span<const LabelExpr> operands, bool excluded = false)
      : operands_(operands), excluded_(excluded) {}

  Iterator begin() const {
    return Iterator(operands_.data(), operands_.data() + operands_.size(), excluded_);
  }
  Iterator end() const {
    const LabelExpr* end = operands_.data() + operands_.size();
    return Iterator(end, end, excluded_);
  }
  bool empty() const { return begin() == end(); }
  std::size_t size() const {
    std::size_t count = 0;
    for (auto it = begin(); it != end(); ++it) ++count;
    return count;
  }
  const Name& front() const { return *begin(); }
  const Name& back() const {
    const Name* last = nullptr;
    for (const Name& name : *this) last = &name;
    return *last;
  }

 private:
  std::span<const LabelExpr> operands_;
  bool excluded_ = false;
};

// The names every match has: the expression when it is a bare name, else the bare names among
// the operands of its top-level & (n:A:B, n:A&B&!C gives A and B). None for an expression in
// parentheses, | or !.
inline NameRun all_of(const LabelExpr& expr) {
  if (expr.parenthesized) return {};
  if (std::holds_alternative<Name>(expr.node)) return NameRun({&expr, 1});
  if (const auto* both = std::get_if<LabelExpr::And>(&expr.node)) return NameRun(both->operands);
  return {};
}
inline NameRun all_of(const HeapOptional<LabelExpr>& expr) {
  return expr ? all_of(*expr) : NameRun();
}

// The names when the expression is nothing but names every match has: a bare name, or bare names
// joined by & or : (n:A:B, n IS A). None for any other form.
inline NameRun only_names(const LabelExpr& expr) {
  if (bare_name(expr) != nullptr) return NameRun({&expr, 1});
  const auto* both = expr.parenthesized ? nullptr : std::get_if<LabelExpr::And>(&expr.node);
  if (both == nullptr) return {};
  for (const LabelExpr& operand : both->operands) {
    if (bare_name(operand) == nullptr) return {};
  }
  return NameRun(both->operands);
}

// The alternatives one of which every match has: the operands of a top-level | when every one
// is a bare name (n:A|B). None otherwise, a single name included.
inline NameRun alternatives(const LabelExpr& expr) {
  const auto* either = expr.parenthesized ? nullptr : std::get_if<LabelExpr::Or>(&expr.node);
  if (either == nullptr) return {};
  for (const LabelExpr& operand : either->operands) {
    if (bare_name(operand) == nullptr) return {};
  }
  return NameRun(either->operands);
}
inline NameRun alternatives(const HeapOptional<LabelExpr>& expr) {
  return expr ? alternatives(*expr) : NameRun();
}

// The names one of which every match has, as a relationship's types are read: a bare name
// alone, or the alternatives (-[:R|S]->).
inline NameRun one_of(const LabelExpr& expr) {
  if (bare_name(expr) != nullptr) return NameRun({&expr, 1});
  return alternatives(expr);
}
inline NameRun one_of(const HeapOptional<LabelExpr>& expr) {
  return expr ? one_of(*expr) : NameRun();
}

// The names an expression only excludes: a bare `!A`, or the operands of a top-level & that are
// all bare exclusions (!A&!B). None for any other form.
inline NameRun excluded(const LabelExpr& expr) {
  if (excluded_name(expr) != nullptr) return NameRun({&expr, 1}, true);
  const auto* both = expr.parenthesized ? nullptr : std::get_if<LabelExpr::And>(&expr.node);
  if (both == nullptr) return {};
  for (const LabelExpr& operand : both->operands) {
    if (excluded_name(operand) == nullptr) return {};
  }
  return NameRun(both->operands, true);
}

// Calls `visit(leaf)` for every name, %, and dynamic label of `expr`, in text order.
template <class Visit>
void for_each_leaf(const LabelExpr& expr, Visit&& visit) {
  if (const auto* both = std::get_if<LabelExpr::And>(&expr.node)) {
    for (const LabelExpr& operand : both->operands) for_each_leaf(operand, visit);
  } else if (const auto* either = std::get_if<LabelExpr::Or>(&expr.node)) {
    for (const LabelExpr& operand : either->operands) for_each_leaf(operand, visit);
  } else if (const auto* negation = std::get_if<LabelExpr::Not>(&expr.node)) {
    for_each_leaf(*negation->operand, visit);
  } else {
    visit(expr);
  }
}

// Calls `visit(name)` for every name of `expr`, wherever it stands, in text order.
template <class Visit>
void for_each_name(const LabelExpr& expr, Visit&& visit) {
  for_each_leaf(expr, [&](const LabelExpr& leaf) {
    if (const auto* name = std::get_if<Name>(&leaf.node)) visit(*name);
  });
}

// Calls `visit(expr)` for the expression of every dynamic label of `expr`, in text order.
template <class Visit>
void for_each_dynamic(const LabelExpr& expr, Visit&& visit) {
  for_each_leaf(expr, [&](const LabelExpr& leaf) {
    if (const auto* dynamic = std::get_if<LabelExpr::Dynamic>(&leaf.node)) visit(*dynamic->expr);
  });
}

// Whether `expr` names a label or has a dynamic one, rather than only % (some label).
inline bool names_labels(const LabelExpr& expr) {
  bool found = false;
  for_each_leaf(expr, [&](const LabelExpr& leaf) {
    found = found || !std::holds_alternative<LabelExpr::Any>(leaf.node);
  });
  return found;
}

}  // namespace querywarden::ast
