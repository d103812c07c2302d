// The core tree builder as the object the shared constructs (builder_constructs.hpp) call back:
// the core grammar's roles, and its builders of what that grammar shapes its own way. Internal
// to the builder; the entry point is builder.hpp.
#pragma once

#include <cstddef>

#include "error.hpp"
#include "parser/ast.hpp"
#include "parser/builder.hpp"
#include "parser/builder_roles.hpp"
#include "parser/builder_support.hpp"
#include "parser/pair_tree.hpp"

namespace querywarden::core {

// Stateless: every operation is one of builder.hpp's.
class Builder {
 public:
  using Rules = BuildRoles<Dialect::Core>;

  ast::Name name(Pair pair) const { return builder_support::name_of(pair); }
  Result<ast::Expr> expression(Pair pair, std::size_t levels = 1) const {
    return build_expression_at(pair, levels);
  }
  Result<ast::RegularQuery> regular_query(Pair pair) const { return build_regular_query(pair); }
  Result<ast::SingleQuery> single_query(Pair pair) const { return build_single_query(pair); }
};

}  // namespace querywarden::core
