// The semantic checker's walk. Within one query part all bindings are collected first and the
// clauses checked afterwards, so a variable may be used in a clause written before the one that
// binds it. Diagnostics are recorded in walk order, which is the order callers see.
#include "validator/semantic.hpp"

#include <algorithm>
#include <utility>

namespace querywarden {

using ast::Expr;
using ast::Overloaded;

namespace {

const std::string_view* bare_variable(const Expr& expr) {
  const auto* variable = std::get_if<Expr::Variable>(&expr.node);
  return variable == nullptr ? nullptr : &variable->name;
}

}  // namespace

std::optional<ast::Name> projected_name(const ast::ReturnItem& item) {
  if (item.alias) return *item.alias;
  if (const std::string_view* variable = bare_variable(item.expr)) {
    return ast::Name{*variable, item.expr.span};
  }
  return std::nullopt;
}

std::optional<KnownType> recognise_type(std::string_view text) {
  struct Entry {
    std::string_view text;
    ValueKind kind;
    std::string_view constructor;
  };
  // The names the database's schema procedures and integrations use, and Cypher's own type
  // names for the temporal types.
  static constexpr Entry kTypes[] = {
      {"STRING", ValueKind::String, ""},
      {"INTEGER", ValueKind::Number, ""},
      {"FLOAT", ValueKind::Number, ""},
      {"BOOLEAN", ValueKind::Boolean, ""},
      {"DATE", ValueKind::Temporal, "date"},
      {"DATE_TIME", ValueKind::Temporal, "datetime"},
      {"ZONED DATETIME", ValueKind::Temporal, "datetime"},
      {"LOCAL_DATE_TIME", ValueKind::Temporal, "localdatetime"},
      {"LOCAL DATETIME", ValueKind::Temporal, "localdatetime"},
      {"LOCAL_TIME", ValueKind::Temporal, "localtime"},
      {"LOCAL TIME", ValueKind::Temporal, "localtime"},
      {"TIME", ValueKind::Temporal, "time"},
      {"ZONED TIME", ValueKind::Temporal, "time"},
      {"DURATION", ValueKind::Temporal, "duration"},
      {"POINT", ValueKind::Point, ""},
  };
  for (const Entry& entry : kTypes) {
    if (entry.text == text) return KnownType{std::string(text), entry.kind, entry.constructor};
  }
  // LIST, LIST OF STRING, LIST<INTEGER>, ...
  if (text == "LIST" || text.starts_with("LIST ") || text.starts_with("LIST<")) {
    return KnownType{std::string(text), ValueKind::List, ""};
  }
  return std::nullopt;
}

namespace {

SemanticContext::TypeMap recognised_types(const Properties& props) {
  SemanticContext::TypeMap out;
  for (const auto& [name, text] : props.types) {
    if (auto known = recognise_type(text)) out.emplace(name, std::move(*known));
  }
  return out;
}

}  // namespace

SemanticContext::SemanticContext(const Schema& schema)
    : label_candidates_(schema.node_labels()), rel_type_candidates_(schema.rel_types()) {
  const auto& labels = label_candidates_.names();
  labels_.reserve(labels.size());
  label_index_.reserve(labels.size());
  for (std::uint32_t i = 0; i < labels.size(); ++i) {
    labels_.push_back({CandidateSet(schema.node_properties(labels[i])),
                       recognised_types(*schema.find_node(labels[i]))});
    label_index_.emplace(labels[i], i);
  }
  const auto& types = rel_type_candidates_.names();
  rel_types_.reserve(types.size());
  rel_type_index_.reserve(types.size());
  for (std::uint32_t i = 0; i < types.size(); ++i) {
    const RelationshipDef* def = schema.find_rel(types[i]);
    rel_types_.push_back({std::vector<Endpoints>(def->endpoints().begin(), def->endpoints().end()),
                          CandidateSet(schema.rel_properties(types[i])),
                          recognised_types(def->properties)});
    rel_type_index_.emplace(types[i], i);
  }
}

const SemanticContext::LabelInfo* SemanticContext::find_label(std::string_view label) const {
  auto it = label_index_.find(label);
  return it == label_index_.end() ? nullptr : &labels_[it->second];
}

const SemanticContext::RelTypeInfo* SemanticContext::find_rel_type(
    std::string_view rel_type) const {
  auto it = rel_type_index_.find(rel_type);
  return it == rel_type_index_.end() ? nullptr : &rel_types_[it->second];
}


const Scope::Names* Scope::find(std::string_view variable) const {
  const std::uint32_t position = variables_.find(variable);
  return position == NameIndex::kAbsent ? nullptr : &names_[position];
}

void Scope::bind(std::string_view variable, Names names) {
  const std::uint32_t position = variables_.find(variable);
  if (position != NameIndex::kAbsent) {
    names_[position] = std::move(names);
  } else {
    variables_.append(variable);
    names_.push_back(std::move(names));
  }
}

void Scope::bind_with(std::string_view variable, std::span<const ast::Name> names) {
  bind_names(variable, names);
}

void Scope::bind_with(std::string_view variable, const ast::NameRun& names) {
  bind_names(variable, names);
}

template <class Run>
void Scope::bind_names(std::string_view variable, const Run& names) {
  const std::uint32_t position = variables_.find(variable);
  if (position == NameIndex::kAbsent) {
    Names bound;
    bound.reserve(names.size());
    for (const ast::Name& name : names) bound.push_back(name.text);
    variables_.append(variable);
    names_.push_back(std::move(bound));
    return;
  }
  Names& known = names_[position];
  for (const ast::Name& name : names) {
    if (std::find(known.begin(), known.end(), name.text) == known.end()) {
      known.push_back(name.text);
    }
  }
}

void Scope::erase(std::string_view variable) {
  const std::uint32_t position = variables_.find(variable);
  if (position == NameIndex::kAbsent) return;
  variables_.swap_remove(position);
  if (position + 1 != names_.size()) names_[position] = std::move(names_.back());
  names_.pop_back();
}

void Scope::clear() {
  variables_.clear();
  names_.clear();
}

SemanticValidator::SemanticValidator(const SemanticContext& context, std::string_view query,
                                     DialectRules rules)
    : context_(context), query_(query), rules_(rules) {}

void SemanticValidator::validate_statement(const ast::CypherQuery& statement) {
  const auto* regular = std::get_if<ast::CypherQuery::Regular>(&statement.node);
  if (regular == nullptr) return;
  scope_ = start_;
  node_variables_.clear();
  relationship_variables_.clear();
  validate_regular_query(*regular);
}

void SemanticValidator::validate_regular_query(const ast::RegularQuery& query) {
  if (query.unions.empty()) {
    walk_single_query(query.query);
    return;
  }
  // Every UNION branch starts from the scope the whole query started in (empty for a top-level
  // query, the enclosing scope for a subquery); nothing a branch binds reaches another branch.
  const Scope initial = scope_;
  walk_single_query(query.query);
  for (const ast::RegularQuery::Union& branch : query.unions) {
    scope_ = initial;
    walk_single_query(branch.query);
  }
}

void SemanticValidator::walk_single_query(const ast::SingleQuery& query) {
  std::visit(Overloaded{
                 [&](const ast::SinglePartQuery& single) {
                   walk_single_part(single.reading_clauses, single.updating_clauses,
                                    single.return_clause);
                 },
                 [&](const ast::MultiPartQuery& multi) { validate_multi_part(multi); },
             },
             query.node);
}

void SemanticValidator::walk_single_part(const std::vector<ast::ReadingClause>& reading,
                                         const std::vector<ast::UpdatingClause>& updating,
                                         const std::optional<ast::ReturnClause>& return_clause) {
  walk_clauses(reading, updating);
  if (return_clause) validate_return_clause(*return_clause);
}

void SemanticValidator::validate_multi_part(const ast::MultiPartQuery& query) {
  for (const ast::MultiPartQuery::Part& part : query.parts) {
    walk_clauses(part.reading_clauses, part.updating_clauses);
    validate_with_clause(part.with_clause);
  }
  walk_single_part(query.reading_clauses, query.updating_clauses, query.return_clause);
}

void SemanticValidator::walk_clauses(const std::vector<ast::ReadingClause>& reading,
                                     const std::vector<ast::UpdatingClause>& updating) {
  NameIndex earlier;
  for (std::string_view variable : scope_.variables()) earlier.append(variable);
  // What each reading clause binds: the scope's variables it adds.
  std::vector<std::size_t> bound_after;
  bound_after.reserve(reading.size());
  for (const ast::ReadingClause& clause : reading) {
    collect_reading_bindings(clause);
    bound_after.push_back(scope_.variables().size());
  }
  for (const ast::UpdatingClause& clause : updating) collect_updating_bindings(clause);
  const std::vector<std::string_view> bound = scope_.variables();
  std::size_t added = earlier.size();
  for (std::size_t i = 0; i < reading.size(); ++i) {
    const NameIndex* outer = std::exchange(earlier_variables_, &earlier);
    validate_reading_clause(reading[i]);
    earlier_variables_ = outer;
    for (; added < bound_after[i] && added < bound.size(); ++added) earlier.insert(bound[added]);
  }
  for (const ast::UpdatingClause& clause : updating) validate_updating_clause(clause);
}

void SemanticValidator::validate_with_clause(const ast::WithClause& with) {
  const ast::Projection& projection = with.projection;
  const std::vector<ast::ReturnItem>& items = projection.listed();
  // An empty item list is WITH *, which keeps the scope as it is; so does WITH *, x AS y, which
  // adds its items' names.
  if (!items.empty()) {
    for (const ast::ReturnItem& item : items) validate_expr(item.expr);
    check_alias_uniqueness(items);
  }
  // ORDER BY still sees the variables of the scope before the projection, as in RETURN; the
  // WHERE after it and the clauses that follow see only what the WITH projects (under
  // with_where_sees_earlier the WHERE also sees the earlier variables, unless the WITH aggregates
  // or is DISTINCT and aggregation_hides_earlier holds).
  if (projection.order_by) validate_order_by(*projection.order_by, items, projection.distinct);
  const bool hides =
      rules_.aggregation_hides_earlier && hides_earlier_variables(items, projection.distinct);
  // For the WHERE: the variables before the projection (also the scope a hiding projection's
  // items are read in).
  std::optional<Scope> before;
  if ((hides || rules_.with_where_sees_earlier) && with.where_clause && !items.empty() &&
      !projection.keeps_scope()) {
    before = scope_;
  }
  if (!items.empty()) {
    auto projected = projections(items);
    if (!projection.keeps_scope()) scope_.clear();
    for (auto& [name, names] : projected) scope_.bind(name, std::move(names));
  }
  if (projection.skip) validate_pagination_expr(**projection.skip, "SKIP");
  if (projection.limit) validate_pagination_expr(**projection.limit, "LIMIT");
  if (!with.where_clause) return;
  if (rules_.with_where_refuses_aggregates) check_aggregate_in(**with.where_clause, "WITH WHERE");
  if (hides) {
    within_projection(items, [&] { validate_predicate(**with.where_clause); },
                      before ? &*before : nullptr);
  } else if (before) {
    // The earlier variables, with the projected names over them.
    Scope projected = std::move(scope_);
    scope_ = std::move(*before);
    for (std::size_t i = 0; i < projected.variables().size(); ++i) {
      scope_.bind(projected.variables()[i], projected.names()[i]);
    }
    validate_predicate(**with.where_clause);
    scope_ = std::move(projected);
  } else {
    validate_predicate(**with.where_clause);
  }
  if (rules_.where_labels_narrow) collect_where_labels(**with.where_clause);
}

bool SemanticValidator::hides_earlier_variables(std::span<const ast::ReturnItem> items,
                                                bool distinct) const {
  if (items.empty()) return false;
  if (distinct) return true;
  for (const ast::ReturnItem& item : items) {
    if (find_aggregate(item.expr) != nullptr) return true;
  }
  return false;
}

template <class Check>
void SemanticValidator::within_projection(std::span<const ast::ReturnItem> items, Check check,
                                          Scope* source) {
  if (source != nullptr) std::swap(scope_, *source);
  auto projected = projections(items);  // read against the projection's scope
  if (source != nullptr) std::swap(scope_, *source);
  Scope saved = std::move(scope_);
  scope_ = Scope();
  for (auto& [name, names] : projected) scope_.bind(name, std::move(names));
  std::vector<const Expr*> exprs;
  exprs.reserve(items.size());
  for (const ast::ReturnItem& item : items) exprs.push_back(&item.expr);
  std::swap(projected_, exprs);
  Scope* outer = std::exchange(projection_scope_, source != nullptr ? source : &saved);
  check();
  projection_scope_ = outer;
  std::swap(projected_, exprs);
  scope_ = std::move(saved);
}

std::vector<std::pair<std::string_view, Scope::Names>> SemanticValidator::projections(
    std::span<const ast::ReturnItem> items) const {
  std::vector<std::pair<std::string_view, Scope::Names>> out;
  out.reserve(items.size());
  for (const ast::ReturnItem& item : items) {
    const std::optional<ast::Name> name = projected_name(item);
    if (!name) continue;
    Scope::Names names;
    if (const std::string_view* variable = bare_variable(item.expr)) {
      if (const Scope::Names* known = scope_.find(*variable)) names = *known;
    }
    out.emplace_back(name->text, std::move(names));
  }
  return out;
}

void SemanticValidator::validate_reading_clause(const ast::ReadingClause& clause) {
  std::visit(Overloaded{
                 [&](const ast::ReadingClause::Match& match) {
                   const NameIndex* earlier = earlier_variables_;
                   validate_pattern(match.pattern.parts);
                   if (match.where_clause) {
                     check_aggregate_in(**match.where_clause, "MATCH WHERE");
                     validate_predicate(**match.where_clause);
                   }
                   check_cartesian_product(match.pattern.parts);
                   check_match_complexity(match, earlier != nullptr ? *earlier : NameIndex());
                 },
                 [&](const ast::ReadingClause::Unwind& unwind) { validate_expr(unwind.expr); },
                 // Procedure names, arguments and YIELD fields are not known to the schema; a
                 // WHERE after YIELD is an ordinary predicate.
                 [&](const ast::ReadingClause::Call& call) {
                   if (rules_.procedure_catalogue) check_procedure_call(call);
                   if (rules_.call_arguments_refuse_aggregates) {
                     for (const Expr& arg : call.args) check_aggregate_in(arg, "CALL");
                   }
                   if (call.where_clause) {
                     check_aggregate_in(**call.where_clause, "YIELD WHERE");
                     validate_predicate(**call.where_clause);
                   }
                 },
                 [&](const ast::ReadingClause::CallSubquery& call) {
                   if (call.in_transactions) {
                     for (const Expr& expr : call.in_transactions->exprs) validate_expr(expr);
                   }
                   validate_call_subquery(*call.query, call.scope ? &*call.scope : nullptr);
                 },
                 [&](const ast::ReadingClause::LoadCsv& load) { validate_expr(load.source); },
             },
             clause.node);
}

void SemanticValidator::validate_call_subquery(const ast::RegularQuery& query,
                                               const ast::ReadingClause::ImportScope* import) {
  // The body sees the enclosing scope, or with an import scope, CALL (x, y) { ... }, exactly the
  // variables it names (all of them for CALL (*)). Afterwards the enclosing scope holds again,
  // plus the names the body's RETURN projects (a bare variable keeping its labels when the body
  // has a single branch); nothing else bound inside the body is visible after it.
  Scope outer = scope_;
  if (import != nullptr && !import->all) {
    scope_.clear();
    for (const ast::Name& variable : import->variables) {
      if (const Scope::Names* names = outer.find(variable.text)) {
        scope_.bind(variable.text, *names);
      } else {
        findings_.report<DiagnosticCode::UnboundVariable>(
            {Subject{NameRole::Variable, std::string(variable.text), ""}, {variable.span}},
            variable.text);
      }
    }
  }
  validate_regular_query(query);
  std::vector<std::pair<std::string_view, Scope::Names>> exported;
  const ast::SingleQuery& last = query.unions.empty() ? query.query : query.unions.back().query;
  const std::optional<ast::ReturnClause>& return_clause =
      *std::visit([](const auto& single) { return &single.return_clause; }, last.node);
  if (return_clause) {
    if (const auto* items = std::get_if<ast::ReturnItems::Items>(&return_clause->items.node)) {
      exported = projections(items->items);
    } else {
      // RETURN * projects every variable in scope at the end of the body (and RETURN *, x AS y
      // its further items too).
      for (std::size_t i = 0; i < scope_.variables().size(); ++i) {
        exported.emplace_back(scope_.variables()[i], scope_.names()[i]);
      }
      const auto& all = std::get<ast::ReturnItems::All>(return_clause->items.node);
      for (auto& entry : projections(all.items)) exported.push_back(std::move(entry));
    }
    if (!query.unions.empty()) {
      for (auto& entry : exported) entry.second.clear();
    }
  }
  scope_ = std::move(outer);
  for (auto& [name, names] : exported) scope_.bind(name, std::move(names));
}

void SemanticValidator::validate_return_clause(const ast::ReturnClause& clause) {
  // RETURN * projects no name of its own (RETURN *, x AS y only its further items').
  const std::vector<ast::ReturnItem>& listed = clause.listed();
  if (!listed.empty()) {
    for (const ast::ReturnItem& item : listed) validate_expr(item.expr);
    check_alias_uniqueness(listed);
  }
  if (clause.order_by) validate_order_by(*clause.order_by, listed, clause.distinct);
  if (clause.skip) validate_pagination_expr(**clause.skip, "SKIP");
  if (clause.limit) validate_pagination_expr(**clause.limit, "LIMIT");
}

void SemanticValidator::validate_order_by(const std::vector<ast::SortItem>& order_by,
                                          std::span<const ast::ReturnItem> items, bool distinct) {
  if (rules_.plain_order_by_refuses_aggregates) {
    bool aggregates = false;
    for (const ast::ReturnItem& item : items) {
      aggregates = aggregates || find_aggregate(item.expr) != nullptr;
    }
    if (!aggregates) {
      for (const ast::SortItem& sort : order_by) {
        check_aggregate_in(sort.expr, "ORDER BY of a projection without aggregates");
      }
    }
  }
  if (rules_.aggregation_hides_earlier && hides_earlier_variables(items, distinct)) {
    within_projection(items, [&] {
      for (const ast::SortItem& sort : order_by) validate_expr(sort.expr);
    });
    return;
  }
  // Each projected name is seen as its item projects it, in place of any earlier binding of that
  // name; names not projected stay visible. The scope is restored afterwards.
  std::optional<Scope> saved;
  auto projected = projections(items);
  if (!projected.empty()) {
    saved = scope_;
    for (auto& [name, names] : projected) scope_.bind(name, std::move(names));
  }
  for (const ast::SortItem& sort : order_by) validate_expr(sort.expr);
  if (saved) scope_ = std::move(*saved);
}

}  // namespace querywarden
