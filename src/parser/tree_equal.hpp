// Whether two syntax trees say the same: the same nodes with the same names and values, wherever
// and however they are written. Spans, blanks, comments, parentheses, the letter case of
// keywords and the spelling of literals (1.0 and 1.00, 'a' and "a") make no difference; the
// letter case of names, function names included, does.
#pragma once

#include "parser/ast.hpp"

namespace querywarden::ast {

bool same_tree(const Expr& a, const Expr& b);

}  // namespace querywarden::ast
