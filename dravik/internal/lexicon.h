// The words the sorter knows, one row each, with what every check makes of
// them. Each word filter is generated from these rows at compile time: the
// token stream's keywords and their first-letter and length pre-filter, the
// words the tail skim hands to the token stream, the leading modifiers, and
// what a call of the word does (call_names.h). Adding a word, or a property
// of one, is an edit of its row here alone; tests/cpp/lexicon_test.cpp
// checks every filter against the rows. A look-up reads the word as two
// machine words, hashes them and, mostly, compares them with one row's.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "dravik/internal/sql_bytes.h"

namespace dravik::detail {

// The keywords the checks react to.
enum class Keyword : std::uint8_t {
  kNone, kBy, kOn, kAll, kAs, kDistinct,
  kFor, kLimit, kFetch, kOffset, kHaving, kWindow, kQualify,
  kFrom, kSelect, kWith, kOver, kTrue, kFalse, kSetOperator,
};

// What the checks do with a word wherever it stands.
enum WordFlag : std::uint8_t {
  kRefused = 1,              // refused by the token stream anywhere (INTO binds items by position)
  kTailWakes = 2,            // the tail skim hands it to the token stream
  kLimits = 4,               // ... after DISTINCT or beside a window too (LIMIT, OFFSET, FETCH)
  kModifier = 8,             // opening the list, it belongs to the SELECT (TOP, SQL_NO_CACHE)
  kModifierBeforeMore = 16,  // ... when more follows it (FIRST 10); else a column's name
};

// What a call of the word does, and how an item ending near it is named.
enum WordTrait : std::uint8_t {
  kPure = 1,           // a function with no side effects that reads no session state
  kState = 2,          // reads or changes session state: sequences, seeds, locks, settings
  kAggregate = 4,      // an aggregate or window function
  kMinMax = 8,         // min or max: SQLite takes bare columns from its row
  kExpands = 16,       // returns several columns (DuckDB's unnest of a struct, COLUMNS)
  kCast = 32,          // PostgreSQL may name the output after the target type
  kTakesOperand = 64,  // a name right after it is its operand (NOT x, x COLLATE c)
  kNeverAlias = 128,   // ends an expression, never a bare alias (CASE ... END, IS NULL)
};

struct Word {
  std::string_view text;  // lower case; the rows are sorted by it
  Keyword keyword;        // what the token stream calls it
  std::uint8_t flags;     // WordFlag
  std::uint8_t traits;    // WordTrait
  std::string_view pg;    // PostgreSQL's name for it as a type, where that differs
};

namespace lexicon_impl {
using K = Keyword;
// The functions real statements call (aggregates and windows, casts,
// string, date, math and JSON functions, and the keywords and type words a
// '(' may follow, all pure), those that read or change session state, the
// keywords and modifiers of the checks, and the words that decide whether a
// name after them is an alias. Any other called name is a user's function,
// of unknown effect.
inline constexpr Word kRows[] = {
    {"abs", K::kNone, 0, kPure, ""},
    {"acos", K::kNone, 0, kPure, ""},
    {"adddate", K::kNone, 0, kPure, ""},
    {"addtime", K::kNone, 0, kPure, ""},
    {"age", K::kNone, 0, kPure, ""},
    {"all", K::kAll, kModifier, kPure | kTakesOperand, ""},
    {"and", K::kNone, 0, kPure | kTakesOperand, ""},
    {"any", K::kNone, 0, kPure | kTakesOperand, ""},
    {"any_value", K::kNone, 0, kPure | kAggregate, ""},
    {"approx_count_distinct", K::kNone, 0, kPure | kAggregate, ""},
    {"arg_max", K::kNone, 0, kPure | kAggregate, ""},
    {"arg_min", K::kNone, 0, kPure | kAggregate, ""},
    {"argmax", K::kNone, 0, kPure | kAggregate, ""},
    {"argmin", K::kNone, 0, kPure | kAggregate, ""},
    {"array", K::kNone, 0, kPure | kTakesOperand, ""},
    {"array_agg", K::kNone, 0, kPure | kAggregate, ""},
    {"array_length", K::kNone, 0, kPure, ""},
    {"array_to_json", K::kNone, 0, kPure, ""},
    {"array_to_string", K::kNone, 0, kPure, ""},
    {"as", K::kAs, kModifierBeforeMore, kPure, ""},
    {"asc", K::kNone, 0, kNeverAlias, ""},
    {"ascii", K::kNone, 0, kPure, ""},
    {"asin", K::kNone, 0, kPure, ""},
    {"at", K::kNone, 0, kTakesOperand, ""},
    {"atan", K::kNone, 0, kPure, ""},
    {"atan2", K::kNone, 0, kPure, ""},
    {"avg", K::kNone, 0, kPure | kAggregate, ""},
    {"avg_if", K::kNone, 0, kPure | kAggregate, ""},
    {"benchmark", K::kNone, 0, kState, ""},
    {"between", K::kNone, 0, kPure | kTakesOperand, ""},
    {"bigint", K::kNone, 0, kPure, "int8"},
    {"bigserial", K::kNone, 0, 0, "int8"},
    {"binary", K::kNone, 0, kPure | kTakesOperand, ""},
    {"bit", K::kNone, 0, kPure, ""},
    {"bit_and", K::kNone, 0, kPure | kAggregate, ""},
    {"bit_length", K::kNone, 0, kPure, ""},
    {"bit_or", K::kNone, 0, kPure | kAggregate, ""},
    {"bit_xor", K::kNone, 0, kPure | kAggregate, ""},
    {"blob", K::kNone, 0, kPure, ""},
    {"bool", K::kNone, 0, kPure, ""},
    {"bool_and", K::kNone, 0, kPure | kAggregate, ""},
    {"bool_or", K::kNone, 0, kPure | kAggregate, ""},
    {"boolean", K::kNone, 0, kPure, "bool"},
    {"btrim", K::kNone, 0, kPure, ""},
    {"by", K::kBy, kTailWakes, kPure | kTakesOperand, ""},
    {"cardinality", K::kNone, 0, kPure, ""},
    {"case", K::kNone, 0, kPure | kTakesOperand, ""},
    {"cast", K::kNone, 0, kPure | kCast, ""},
    {"cbrt", K::kNone, 0, kPure, ""},
    {"ceil", K::kNone, 0, kPure, ""},
    {"ceiling", K::kNone, 0, kPure, ""},
    {"changes", K::kNone, 0, kState, ""},
    {"char", K::kNone, 0, kPure, "bpchar"},
    {"char_length", K::kNone, 0, kPure, ""},
    {"character", K::kNone, 0, kPure, "bpchar"},
    {"character_length", K::kNone, 0, kPure, ""},
    {"choose", K::kNone, 0, kPure, ""},
    {"chr", K::kNone, 0, kPure, ""},
    {"clock_timestamp", K::kNone, 0, kState, ""},
    {"coalesce", K::kNone, 0, kPure, ""},
    {"collate", K::kNone, 0, kTakesOperand, ""},
    {"columns", K::kNone, 0, kPure | kExpands, ""},
    {"concat", K::kNone, 0, kPure, ""},
    {"concat_ws", K::kNone, 0, kPure, ""},
    {"contains", K::kNone, 0, kPure, ""},
    {"convert", K::kNone, 0, kPure | kCast, ""},
    {"corr", K::kNone, 0, kPure | kAggregate, ""},
    {"cos", K::kNone, 0, kPure, ""},
    {"cot", K::kNone, 0, kPure, ""},
    {"count", K::kNone, 0, kPure | kAggregate, ""},
    {"count_if", K::kNone, 0, kPure | kAggregate, ""},
    {"countif", K::kNone, 0, kPure | kAggregate, ""},
    {"covar_pop", K::kNone, 0, kPure | kAggregate, ""},
    {"covar_samp", K::kNone, 0, kPure | kAggregate, ""},
    {"cume_dist", K::kNone, 0, kPure | kAggregate, ""},
    {"current_catalog", K::kNone, 0, kNeverAlias, ""},
    {"current_date", K::kNone, 0, kPure | kNeverAlias, ""},
    {"current_role", K::kNone, 0, kNeverAlias, ""},
    {"current_schema", K::kNone, 0, kNeverAlias, ""},
    {"current_setting", K::kNone, 0, kState, ""},
    {"current_time", K::kNone, 0, kPure | kNeverAlias, ""},
    {"current_timestamp", K::kNone, 0, kPure | kNeverAlias, ""},
    {"current_user", K::kNone, 0, kNeverAlias, ""},
    {"currval", K::kNone, 0, kState, ""},
    {"date", K::kNone, 0, kPure | kTakesOperand, ""},
    {"date_add", K::kNone, 0, kPure, ""},
    {"date_bin", K::kNone, 0, kPure, ""},
    {"date_diff", K::kNone, 0, kPure, ""},
    {"date_format", K::kNone, 0, kPure, ""},
    {"date_part", K::kNone, 0, kPure, ""},
    {"date_sub", K::kNone, 0, kPure, ""},
    {"date_trunc", K::kNone, 0, kPure, ""},
    {"dateadd", K::kNone, 0, kPure, ""},
    {"datediff", K::kNone, 0, kPure, ""},
    {"datepart", K::kNone, 0, kPure, ""},
    {"datetime", K::kNone, 0, kPure, ""},
    {"day", K::kNone, 0, kPure, ""},
    {"dayname", K::kNone, 0, kPure, ""},
    {"dayofmonth", K::kNone, 0, kPure, ""},
    {"dayofweek", K::kNone, 0, kPure, ""},
    {"dayofyear", K::kNone, 0, kPure, ""},
    {"dblink", K::kNone, 0, kState, ""},
    {"dec", K::kNone, 0, 0, "numeric"},
    {"decimal", K::kNone, 0, kPure, "numeric"},
    {"decode", K::kNone, 0, kPure, ""},
    {"degrees", K::kNone, 0, kPure, ""},
    {"dense_rank", K::kNone, 0, kPure | kAggregate, ""},
    {"desc", K::kNone, 0, kNeverAlias, ""},
    {"difference", K::kNone, 0, kPure, ""},
    {"distinct", K::kDistinct, kModifier, kTakesOperand, ""},
    {"distinctrow", K::kNone, kModifier, 0, ""},
    {"div", K::kNone, 0, kPure | kTakesOperand, ""},
    {"double", K::kNone, 0, kPure, "float8"},
    {"else", K::kNone, 0, kPure | kTakesOperand, ""},
    {"end", K::kNone, 0, kNeverAlias, ""},
    {"ends_with", K::kNone, 0, kPure, ""},
    {"epoch", K::kNone, 0, kPure, ""},
    {"escape", K::kNone, 0, kTakesOperand, ""},
    {"every", K::kNone, 0, kPure | kAggregate, ""},
    {"except", K::kSetOperator, kTailWakes, 0, ""},
    {"exists", K::kNone, 0, kPure | kTakesOperand, ""},
    {"exp", K::kNone, 0, kPure, ""},
    {"extract", K::kNone, 0, kPure, ""},
    {"factorial", K::kNone, 0, kPure, ""},
    {"false", K::kFalse, 0, kNeverAlias, "bool"},
    {"fetch", K::kFetch, kLimits, kTakesOperand, ""},
    {"filter", K::kNone, 0, kPure | kTakesOperand, ""},
    {"first", K::kNone, kModifierBeforeMore, kPure | kAggregate, ""},
    {"first_value", K::kNone, 0, kPure | kAggregate, ""},
    {"float", K::kNone, 0, kPure, "float8"},
    {"floor", K::kNone, 0, kPure, ""},
    {"for", K::kFor, 0, 0, ""},
    {"format", K::kNone, 0, kPure, ""},
    {"found_rows", K::kNone, 0, kState, ""},
    {"from", K::kFrom, 0, kTakesOperand, ""},
    {"from_days", K::kNone, 0, kPure, ""},
    {"from_unixtime", K::kNone, 0, kPure, ""},
    {"gcd", K::kNone, 0, kPure, ""},
    {"gen_random_bytes", K::kNone, 0, kState, ""},
    {"gen_random_uuid", K::kNone, 0, kState, ""},
    {"get_lock", K::kNone, 0, kState, ""},
    {"glob", K::kNone, 0, kTakesOperand, ""},
    {"greatest", K::kNone, 0, kPure, ""},
    {"group", K::kNone, 0, kPure | kTakesOperand, ""},
    {"group_concat", K::kNone, 0, kPure | kAggregate, ""},
    {"grouping", K::kNone, 0, kPure, ""},
    {"grouping_id", K::kNone, 0, kPure, ""},
    {"having", K::kHaving, 0, kTakesOperand, ""},
    {"hex", K::kNone, 0, kPure, ""},
    {"high_priority", K::kNone, kModifier, 0, ""},
    {"hour", K::kNone, 0, kPure, ""},
    {"if", K::kNone, 0, kPure, ""},
    {"ifnull", K::kNone, 0, kPure, ""},
    {"iif", K::kNone, 0, kPure, ""},
    {"ilike", K::kNone, 0, kPure | kTakesOperand, ""},
    {"in", K::kNone, 0, kPure | kTakesOperand, ""},
    {"initcap", K::kNone, 0, kPure, ""},
    {"instr", K::kNone, 0, kPure, ""},
    {"int", K::kNone, 0, kPure, "int4"},
    {"integer", K::kNone, 0, kPure, "int4"},
    {"intersect", K::kSetOperator, kTailWakes, 0, ""},
    {"interval", K::kNone, 0, kPure | kTakesOperand, ""},
    {"into", K::kNone, kRefused | kTailWakes, 0, ""},
    {"is", K::kNone, 0, kPure | kTakesOperand, ""},
    {"is_free_lock", K::kNone, 0, kState, ""},
    {"is_used_lock", K::kNone, 0, kState, ""},
    {"isfinite", K::kNone, 0, kPure, ""},
    {"isnull", K::kNone, 0, kNeverAlias, ""},
    {"json_agg", K::kNone, 0, kPure | kAggregate, ""},
    {"json_array", K::kNone, 0, kPure, ""},
    {"json_array_length", K::kNone, 0, kPure, ""},
    {"json_build_array", K::kNone, 0, kPure, ""},
    {"json_build_object", K::kNone, 0, kPure, ""},
    {"json_contains", K::kNone, 0, kPure, ""},
    {"json_each", K::kNone, 0, kPure | kExpands, ""},
    {"json_extract", K::kNone, 0, kPure, ""},
    {"json_extract_path", K::kNone, 0, kPure, ""},
    {"json_extract_path_text", K::kNone, 0, kPure, ""},
    {"json_group_array", K::kNone, 0, kPure | kAggregate, ""},
    {"json_group_object", K::kNone, 0, kPure | kAggregate, ""},
    {"json_keys", K::kNone, 0, kPure, ""},
    {"json_length", K::kNone, 0, kPure, ""},
    {"json_object", K::kNone, 0, kPure, ""},
    {"json_object_agg", K::kNone, 0, kPure | kAggregate, ""},
    {"json_populate_record", K::kNone, 0, kPure | kExpands, ""},
    {"json_query", K::kNone, 0, kPure, ""},
    {"json_type", K::kNone, 0, kPure, ""},
    {"json_valid", K::kNone, 0, kPure, ""},
    {"json_value", K::kNone, 0, kPure, ""},
    {"jsonb_agg", K::kNone, 0, kPure | kAggregate, ""},
    {"jsonb_array_length", K::kNone, 0, kPure, ""},
    {"jsonb_build_array", K::kNone, 0, kPure, ""},
    {"jsonb_build_object", K::kNone, 0, kPure, ""},
    {"jsonb_each", K::kNone, 0, kPure | kExpands, ""},
    {"jsonb_extract_path", K::kNone, 0, kPure, ""},
    {"jsonb_extract_path_text", K::kNone, 0, kPure, ""},
    {"jsonb_object_agg", K::kNone, 0, kPure | kAggregate, ""},
    {"jsonb_populate_record", K::kNone, 0, kPure | kExpands, ""},
    {"julianday", K::kNone, 0, kPure, ""},
    {"justify_days", K::kNone, 0, kPure, ""},
    {"justify_hours", K::kNone, 0, kPure, ""},
    {"justify_interval", K::kNone, 0, kPure, ""},
    {"lag", K::kNone, 0, kPure | kAggregate, ""},
    {"last", K::kNone, 0, kPure | kAggregate, ""},
    {"last_day", K::kNone, 0, kPure, ""},
    {"last_insert_id", K::kNone, 0, kState, ""},
    {"last_insert_rowid", K::kNone, 0, kState, ""},
    {"last_value", K::kNone, 0, kPure | kAggregate, ""},
    {"lastval", K::kNone, 0, kState, ""},
    {"lcase", K::kNone, 0, kPure, ""},
    {"lcm", K::kNone, 0, kPure, ""},
    {"lead", K::kNone, 0, kPure | kAggregate, ""},
    {"least", K::kNone, 0, kPure, ""},
    {"left", K::kNone, 0, kPure, ""},
    {"len", K::kNone, 0, kPure, ""},
    {"length", K::kNone, 0, kPure, ""},
    {"lengthb", K::kNone, 0, kPure, ""},
    {"like", K::kNone, 0, kPure | kTakesOperand, ""},
    {"limit", K::kLimit, kLimits | kModifierBeforeMore, kTakesOperand, ""},
    {"list", K::kNone, 0, kPure | kAggregate, ""},
    {"list_value", K::kNone, 0, kPure, ""},
    {"listagg", K::kNone, 0, kPure | kAggregate, ""},
    {"ln", K::kNone, 0, kPure, ""},
    {"lo_create", K::kNone, 0, kState, ""},
    {"lo_import", K::kNone, 0, kState, ""},
    {"lo_unlink", K::kNone, 0, kState, ""},
    {"localtime", K::kNone, 0, kPure | kNeverAlias, ""},
    {"localtimestamp", K::kNone, 0, kPure | kNeverAlias, ""},
    {"locate", K::kNone, 0, kPure, ""},
    {"log", K::kNone, 0, kPure, ""},
    {"log10", K::kNone, 0, kPure, ""},
    {"log2", K::kNone, 0, kPure, ""},
    {"lower", K::kNone, 0, kPure, ""},
    {"lpad", K::kNone, 0, kPure, ""},
    {"ltrim", K::kNone, 0, kPure, ""},
    {"make_date", K::kNone, 0, kPure, ""},
    {"make_time", K::kNone, 0, kPure, ""},
    {"make_timestamp", K::kNone, 0, kPure, ""},
    {"makedate", K::kNone, 0, kPure, ""},
    {"maketime", K::kNone, 0, kPure, ""},
    {"map", K::kNone, 0, kPure, ""},
    {"master_gtid_wait", K::kNone, 0, kState, ""},
    {"master_pos_wait", K::kNone, 0, kState, ""},
    {"max", K::kNone, 0, kPure | kAggregate | kMinMax, ""},
    {"max_by", K::kNone, 0, kPure | kAggregate, ""},
    {"md5", K::kNone, 0, kPure, ""},
    {"median", K::kNone, 0, kPure | kAggregate, ""},
    {"min", K::kNone, 0, kPure | kAggregate | kMinMax, ""},
    {"min_by", K::kNone, 0, kPure | kAggregate, ""},
    {"minus", K::kSetOperator, kTailWakes, 0, ""},
    {"minute", K::kNone, 0, kPure, ""},
    {"mod", K::kNone, 0, kPure | kTakesOperand, ""},
    {"mode", K::kNone, 0, kPure | kAggregate, ""},
    {"month", K::kNone, 0, kPure, ""},
    {"monthname", K::kNone, 0, kPure, ""},
    {"name_const", K::kNone, 0, kState, ""},
    {"nchar", K::kNone, 0, kPure, ""},
    {"new", K::kNone, 0, kTakesOperand, ""},
    {"nextval", K::kNone, 0, kState, ""},
    {"not", K::kNone, 0, kPure | kTakesOperand, ""},
    {"notnull", K::kNone, 0, kNeverAlias, ""},
    {"now", K::kNone, 0, kPure, ""},
    {"nth_value", K::kNone, 0, kPure | kAggregate, ""},
    {"ntile", K::kNone, 0, kPure | kAggregate, ""},
    {"null", K::kNone, 0, kNeverAlias, ""},
    {"nullif", K::kNone, 0, kPure, ""},
    {"nullifzero", K::kNone, 0, kPure, ""},
    {"numeric", K::kNone, 0, kPure, ""},
    {"nvarchar", K::kNone, 0, kPure, ""},
    {"nvl", K::kNone, 0, kPure, ""},
    {"nvl2", K::kNone, 0, kPure, ""},
    {"octet_length", K::kNone, 0, kPure, ""},
    {"offset", K::kOffset, kLimits, kTakesOperand, ""},
    {"on", K::kOn, 0, kPure | kTakesOperand, ""},
    {"or", K::kNone, 0, kPure | kTakesOperand, ""},
    {"order", K::kNone, 0, kTakesOperand, ""},
    {"over", K::kOver, 0, kPure | kTakesOperand, ""},
    {"overlaps", K::kNone, 0, kTakesOperand, ""},
    {"partition", K::kNone, 0, kTakesOperand, ""},
    {"percent_rank", K::kNone, 0, kPure | kAggregate, ""},
    {"percentile_cont", K::kNone, 0, kPure | kAggregate, ""},
    {"percentile_disc", K::kNone, 0, kPure | kAggregate, ""},
    {"period_add", K::kNone, 0, kPure, ""},
    {"period_diff", K::kNone, 0, kPure, ""},
    {"pg_advisory_lock", K::kNone, 0, kState, ""},
    {"pg_advisory_lock_shared", K::kNone, 0, kState, ""},
    {"pg_advisory_unlock", K::kNone, 0, kState, ""},
    {"pg_advisory_unlock_all", K::kNone, 0, kState, ""},
    {"pg_advisory_unlock_shared", K::kNone, 0, kState, ""},
    {"pg_advisory_xact_lock", K::kNone, 0, kState, ""},
    {"pg_advisory_xact_lock_shared", K::kNone, 0, kState, ""},
    {"pg_cancel_backend", K::kNone, 0, kState, ""},
    {"pg_current_xact_id", K::kNone, 0, kState, ""},
    {"pg_notify", K::kNone, 0, kState, ""},
    {"pg_sleep", K::kNone, 0, kState, ""},
    {"pg_terminate_backend", K::kNone, 0, kState, ""},
    {"pg_try_advisory_lock", K::kNone, 0, kState, ""},
    {"pg_try_advisory_lock_shared", K::kNone, 0, kState, ""},
    {"pg_try_advisory_xact_lock", K::kNone, 0, kState, ""},
    {"pg_try_advisory_xact_lock_shared", K::kNone, 0, kState, ""},
    {"pi", K::kNone, 0, kPure, ""},
    {"position", K::kNone, 0, kPure, ""},
    {"pow", K::kNone, 0, kPure, ""},
    {"power", K::kNone, 0, kPure, ""},
    {"printf", K::kNone, 0, kPure, ""},
    {"prior", K::kNone, 0, kTakesOperand, ""},
    {"product", K::kNone, 0, kPure | kAggregate, ""},
    {"qualify", K::kQualify, 0, 0, ""},
    {"quarter", K::kNone, 0, kPure, ""},
    {"quote_ident", K::kNone, 0, kPure, ""},
    {"quote_literal", K::kNone, 0, kPure, ""},
    {"radians", K::kNone, 0, kPure, ""},
    {"rand", K::kNone, 0, kState, ""},
    {"random", K::kNone, 0, kState, ""},
    {"random_uuid", K::kNone, 0, kState, ""},
    {"randomblob", K::kNone, 0, kState, ""},
    {"rank", K::kNone, 0, kPure | kAggregate, ""},
    {"real", K::kNone, 0, kPure, "float4"},
    {"regexp", K::kNone, 0, kTakesOperand, ""},
    {"regexp_extract", K::kNone, 0, kPure, ""},
    {"regexp_like", K::kNone, 0, kPure, ""},
    {"regexp_matches", K::kNone, 0, kPure, ""},
    {"regexp_replace", K::kNone, 0, kPure, ""},
    {"regexp_substr", K::kNone, 0, kPure, ""},
    {"regr_avgx", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_avgy", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_count", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_intercept", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_r2", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_slope", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_sxx", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_sxy", K::kNone, 0, kPure | kAggregate, ""},
    {"regr_syy", K::kNone, 0, kPure | kAggregate, ""},
    {"release_all_locks", K::kNone, 0, kState, ""},
    {"release_lock", K::kNone, 0, kState, ""},
    {"repeat", K::kNone, 0, kPure, ""},
    {"replace", K::kNone, 0, kPure, ""},
    {"returning", K::kNone, 0, kTakesOperand, ""},
    {"reverse", K::kNone, 0, kPure, ""},
    {"right", K::kNone, 0, kPure, ""},
    {"rlike", K::kNone, 0, kTakesOperand, ""},
    {"round", K::kNone, 0, kPure, ""},
    {"row", K::kNone, 0, kPure | kTakesOperand, ""},
    {"row_count", K::kNone, 0, kState, ""},
    {"row_number", K::kNone, 0, kPure | kAggregate, ""},
    {"row_to_json", K::kNone, 0, kPure, ""},
    {"rpad", K::kNone, 0, kPure, ""},
    {"rtrim", K::kNone, 0, kPure, ""},
    {"safe_cast", K::kNone, 0, kPure | kCast, ""},
    {"sec_to_time", K::kNone, 0, kPure, ""},
    {"second", K::kNone, 0, kPure, ""},
    {"select", K::kSelect, kTailWakes, kTakesOperand, ""},
    {"serial", K::kNone, 0, 0, "int4"},
    {"session_user", K::kNone, 0, kNeverAlias, ""},
    {"set_config", K::kNone, 0, kState, ""},
    {"setseed", K::kNone, 0, kState, ""},
    {"setval", K::kNone, 0, kState, ""},
    {"sha1", K::kNone, 0, kPure, ""},
    {"sha2", K::kNone, 0, kPure, ""},
    {"sha256", K::kNone, 0, kPure, ""},
    {"sign", K::kNone, 0, kPure, ""},
    {"similar", K::kNone, 0, kTakesOperand, ""},
    {"sin", K::kNone, 0, kPure, ""},
    {"skip", K::kNone, kModifierBeforeMore, 0, ""},
    {"sleep", K::kNone, 0, kState, ""},
    {"smallint", K::kNone, 0, kPure, "int2"},
    {"smallserial", K::kNone, 0, 0, "int2"},
    {"some", K::kNone, 0, kPure | kTakesOperand, ""},
    {"soundex", K::kNone, 0, kPure, ""},
    {"space", K::kNone, 0, kPure, ""},
    {"split_part", K::kNone, 0, kPure, ""},
    {"sql_big_result", K::kNone, kModifier, 0, ""},
    {"sql_buffer_result", K::kNone, kModifier, 0, ""},
    {"sql_cache", K::kNone, kModifier, 0, ""},
    {"sql_calc_found_rows", K::kNone, kModifier, 0, ""},
    {"sql_no_cache", K::kNone, kModifier, 0, ""},
    {"sql_small_result", K::kNone, kModifier, 0, ""},
    {"sqrt", K::kNone, 0, kPure, ""},
    {"starts_with", K::kNone, 0, kPure, ""},
    {"statement_timestamp", K::kNone, 0, kState, ""},
    {"stddev", K::kNone, 0, kPure | kAggregate, ""},
    {"stddev_pop", K::kNone, 0, kPure | kAggregate, ""},
    {"stddev_samp", K::kNone, 0, kPure | kAggregate, ""},
    {"str_split", K::kNone, 0, kPure, ""},
    {"str_to_date", K::kNone, 0, kPure, ""},
    {"straight_join", K::kNone, kModifier, 0, ""},
    {"strftime", K::kNone, 0, kPure, ""},
    {"string_agg", K::kNone, 0, kPure | kAggregate, ""},
    {"string_split", K::kNone, 0, kPure, ""},
    {"string_to_array", K::kNone, 0, kPure, ""},
    {"strpos", K::kNone, 0, kPure, ""},
    {"strptime", K::kNone, 0, kPure, ""},
    {"struct", K::kNone, 0, kPure, ""},
    {"struct_pack", K::kNone, 0, kPure, ""},
    {"struct_unpack", K::kNone, 0, kPure | kExpands, ""},
    {"subdate", K::kNone, 0, kPure, ""},
    {"substr", K::kNone, 0, kPure, ""},
    {"substring", K::kNone, 0, kPure, ""},
    {"subtime", K::kNone, 0, kPure, ""},
    {"sum", K::kNone, 0, kPure | kAggregate, ""},
    {"sum_if", K::kNone, 0, kPure | kAggregate, ""},
    {"sysdate", K::kNone, 0, kState, ""},
    {"tan", K::kNone, 0, kPure, ""},
    {"text", K::kNone, 0, kPure, ""},
    {"then", K::kNone, 0, kPure | kTakesOperand, ""},
    {"time", K::kNone, 0, kPure | kTakesOperand, ""},
    {"time_to_sec", K::kNone, 0, kPure, ""},
    {"timeofday", K::kNone, 0, kState, ""},
    {"timestamp", K::kNone, 0, kPure | kTakesOperand, ""},
    {"timestampadd", K::kNone, 0, kPure, ""},
    {"timestampdiff", K::kNone, 0, kPure, ""},
    {"timestamptz", K::kNone, 0, kPure, ""},
    {"tinyint", K::kNone, 0, kPure, ""},
    {"to", K::kNone, 0, kTakesOperand, ""},
    {"to_char", K::kNone, 0, kPure, ""},
    {"to_date", K::kNone, 0, kPure, ""},
    {"to_days", K::kNone, 0, kPure, ""},
    {"to_json", K::kNone, 0, kPure, ""},
    {"to_jsonb", K::kNone, 0, kPure, ""},
    {"to_number", K::kNone, 0, kPure, ""},
    {"to_timestamp", K::kNone, 0, kPure, ""},
    {"top", K::kNone, kModifier, 0, ""},
    {"total", K::kNone, 0, kPure | kAggregate, ""},
    {"total_changes", K::kNone, 0, kState, ""},
    {"translate", K::kNone, 0, kPure, ""},
    {"trim", K::kNone, 0, kPure, ""},
    {"true", K::kTrue, 0, kNeverAlias, "bool"},
    {"trunc", K::kNone, 0, kPure, ""},
    {"truncate", K::kNone, 0, kPure, ""},
    {"try_cast", K::kNone, 0, kPure | kCast, ""},
    {"txid_current", K::kNone, 0, kState, ""},
    {"typeof", K::kNone, 0, kPure, ""},
    {"ucase", K::kNone, 0, kPure, ""},
    {"unhex", K::kNone, 0, kPure, ""},
    {"unicode", K::kNone, 0, kPure, ""},
    {"union", K::kSetOperator, kTailWakes, 0, ""},
    {"unique", K::kNone, kModifier, kTakesOperand, ""},
    {"unix_timestamp", K::kNone, 0, kPure, ""},
    {"unixepoch", K::kNone, 0, kPure, ""},
    {"unknown", K::kNone, 0, kNeverAlias, ""},
    {"unnest", K::kNone, 0, kPure | kExpands, ""},
    {"unpack", K::kNone, 0, kPure | kExpands, ""},
    {"upper", K::kNone, 0, kPure, ""},
    {"user", K::kNone, 0, kNeverAlias, ""},
    {"using", K::kNone, 0, kPure | kTakesOperand, ""},
    {"uuid", K::kNone, 0, kState, ""},
    {"uuid_generate_v1", K::kNone, 0, kState, ""},
    {"uuid_generate_v4", K::kNone, 0, kState, ""},
    {"uuid_short", K::kNone, 0, kState, ""},
    {"values", K::kNone, 0, kPure, ""},
    {"var_pop", K::kNone, 0, kPure | kAggregate, ""},
    {"var_samp", K::kNone, 0, kPure | kAggregate, ""},
    {"varbinary", K::kNone, 0, kPure, ""},
    {"varchar", K::kNone, 0, kPure, ""},
    {"variance", K::kNone, 0, kPure | kAggregate, ""},
    {"varying", K::kNone, 0, 0, "varchar"},
    {"week", K::kNone, 0, kPure, ""},
    {"weekday", K::kNone, 0, kPure, ""},
    {"weekofyear", K::kNone, 0, kPure, ""},
    {"when", K::kNone, 0, kPure | kTakesOperand, ""},
    {"where", K::kNone, 0, kTakesOperand, ""},
    {"width_bucket", K::kNone, 0, kPure, ""},
    {"window", K::kWindow, 0, 0, ""},
    {"with", K::kWith, kTailWakes, kTakesOperand, ""},
    {"within", K::kNone, 0, kPure | kTakesOperand, ""},
    {"without", K::kNone, 0, kTakesOperand, ""},
    {"xor", K::kNone, 0, kTakesOperand, ""},
    {"year", K::kNone, 0, kPure, ""},
    {"yearweek", K::kNone, 0, kPure, ""},
    {"zeroifnull", K::kNone, 0, kPure, ""},
    {"zone", K::kNone, 0, kTakesOperand, "timestamptz"},
};
}  // namespace lexicon_impl

inline constexpr std::span<const Word> kLexicon = lexicon_impl::kRows;

namespace lexicon_impl {

constexpr bool sorted() {
  for (std::size_t k = 1; k < std::size(kRows); ++k)
    if (!(kRows[k - 1].text < kRows[k].text)) return false;
  return true;
}
static_assert(sorted(), "one row per word, in order");

inline constexpr std::size_t kLongest = 40;

// A word as two machine words: its first and its last (up to) eight bytes,
// which overlap for shorter words and cover any word of up to 16 bytes.
// Read so, a word is hashed and compared with no loop over its bytes.
struct WordKey {
  std::uint64_t head, tail;
};

// The `size` bytes at `p` as memcpy reads them into an integer.
constexpr std::uint64_t bytes_at(const char* p, std::size_t size) {
  std::uint64_t x = 0;
  for (std::size_t k = 0; k < size; ++k) {
    const std::size_t shift = std::endian::native == std::endian::little ? k : size - 1 - k;
    x |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * shift);
  }
  return x;
}

template <class W>
inline std::uint64_t load(const char* p) {
  W x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The key of the `n` bytes at `p` (n >= 1); reads only those bytes.
constexpr WordKey key_of(const char* p, std::size_t n) {
  const std::size_t size = n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
  if (std::is_constant_evaluated()) return {bytes_at(p, size), bytes_at(p + n - size, size)};
  if (n >= 8) return {load<std::uint64_t>(p), load<std::uint64_t>(p + n - 8)};
  if (n >= 4) return {load<std::uint32_t>(p), load<std::uint32_t>(p + n - 4)};
  if (n >= 2) return {load<std::uint16_t>(p), load<std::uint16_t>(p + n - 2)};
  return {load<std::uint8_t>(p), load<std::uint8_t>(p)};
}

inline constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;

// The case bit of each letter among `lower`'s bytes (a-z 0-9 _): only a
// letter has both 0x40 and 0x20 set.
constexpr std::uint64_t letter_bits(std::uint64_t lower) { return lower & (lower >> 1) & kCaseBits; }

// A row's key with the case bits of its letters, worked out once.
struct FoldedKey {
  WordKey key, letters;
};
constexpr FoldedKey folded_key(const WordKey& lower) {
  return {lower, {letter_bits(lower.head), letter_bits(lower.tail)}};
}

// `have` equals the row key `want` up to the case of A-Z: c | 0x20 is a
// letter only for that letter in either case, and bytes that are no letter
// in `want` compare exactly.
constexpr bool same_folded(const WordKey& have, const FoldedKey& want) {
  return ((have.head | want.letters.head) ^ want.key.head) == 0 &&
         ((have.tail | want.letters.tail) ^ want.key.tail) == 0;
}

inline constexpr std::size_t kSlotBits = 11;
inline constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
static_assert(std::size(kRows) * 2 <= kSlots);

// A hash of a word's key and length, A-Z folded (and a few other bytes with
// them, which the comparison tells apart): the tail turned into the upper
// half, where keys under eight bytes have no bits, and one product, whose
// top bits depend on every bit below them.
constexpr std::size_t slot_of(const WordKey& k, std::size_t n) {
  const std::uint64_t x = (k.head | kCaseBits) ^ std::rotl((k.tail | kCaseBits) + n, 32);
  return static_cast<std::size_t>(x * 0xc2b2ae3d27d4eb4full >> (64 - kSlotBits));
}

constexpr bool plain_row(const Word& w) {
  if (w.text.empty() || w.text.size() >= kLongest) return false;
  for (char c : w.text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}
constexpr bool plain_rows() {
  for (const Word& w : kRows)
    if (!plain_row(w)) return false;
  return true;
}
static_assert(plain_rows(), "rows hold a-z 0-9 _ only, under kLongest bytes");

// What a look-up reads of a row, side by side: its key, its length and
// its traits, in row order.
struct RowKey {
  FoldedKey key;
  std::uint8_t size;
  std::uint8_t traits;
};
inline constexpr auto kRowKeys = [] {
  std::array<RowKey, std::size(kRows)> t{};
  for (std::size_t k = 0; k < std::size(kRows); ++k)
    t[k] = {folded_key(key_of(kRows[k].text.data(), kRows[k].text.size())),
            static_cast<std::uint8_t>(kRows[k].text.size()), kRows[k].traits};
  return t;
}();

// Open addressing over the rows: row number + 1, 0 for an empty slot.
inline constexpr std::array<std::uint16_t, kSlots> kSlotOf = [] {
  std::array<std::uint16_t, kSlots> t{};
  for (std::size_t k = 0; k < std::size(kRows); ++k) {
    std::size_t i = slot_of(kRowKeys[k].key.key, kRows[k].text.size());
    while (t[i] != 0) i = (i + 1) & (kSlots - 1);
    t[i] = static_cast<std::uint16_t>(k + 1);
  }
  return t;
}();

// Row `k` is `word`, whose key is `key`, up to case; the middle bytes of a
// word over 16 bytes only the full comparison sees.
constexpr bool row_is(std::size_t k, std::string_view word, const WordKey& key) {
  return kRowKeys[k].size == word.size() && same_folded(key, kRowKeys[k].key) &&
         (word.size() <= 16 || equals_folded(word, kRows[k].text));
}

// The row number + 1 of `word` (any case), or 0.
constexpr std::size_t row_of(std::string_view word) {
  if (word.empty() || word.size() >= kLongest) return 0;
  const WordKey key = key_of(word.data(), word.size());
  for (std::size_t i = slot_of(key, word.size());; i = (i + 1) & (kSlots - 1)) {
    const std::uint16_t k = kSlotOf[i];
    if (k == 0 || row_is(k - 1, word, key)) return k;
  }
}

// First letters and lengths of the rows `pick` selects.
template <class Pick>
constexpr WordLengths lengths_of(Pick pick) {
  WordLengths t{};
  for (const Word& w : kRows)
    if (pick(w)) {
      const auto c = static_cast<unsigned char>(w.text[0]);
      t[c] = t[c - 32] = t[c] | std::uint32_t{1} << w.text.size();
    }
  return t;
}

// First letters and second letters of the rows `pick` selects.
template <class Pick>
constexpr WordSeconds seconds_of(Pick pick) {
  WordSeconds t{};
  for (const Word& w : kRows)
    if (pick(w) && w.text.size() >= 2 && w.text[1] >= 'a' && w.text[1] <= 'z') {
      const auto c = static_cast<unsigned char>(w.text[0]);
      t[c] = t[c - 32] = t[c] | std::uint32_t{1} << (w.text[1] - 'a');
    }
  return t;
}

// First letters, second bytes and third bytes of the rows `pick` selects:
// a row of one letter may be followed by any byte, and one of two by no
// letter.
template <class Pick>
constexpr WordThirds thirds_of(Pick pick) {
  WordThirds t{};
  for (const Word& w : kRows) {
    if (!pick(w)) continue;
    const std::size_t a = letter_slot(w.text[0]);
    if (a == kNoLetter) continue;  // its words pass
    if (w.text.size() == 1) {
      t[a][kNoLetter] = ~std::uint32_t{0};
      continue;
    }
    const std::size_t b = letter_slot(w.text[1]);
    const std::size_t c = w.text.size() >= 3 ? letter_slot(w.text[2]) : kNoLetter;
    t[a][b] |= std::uint32_t{1} << c;
  }
  return t;
}

// The longest run of probes a look-up can take.
constexpr std::size_t longest_probe() {
  std::size_t longest = 0;
  for (std::size_t k = 0; k < std::size(kRows); ++k) {
    std::size_t n = 1;
    for (std::size_t i = slot_of(kRowKeys[k].key.key, kRows[k].text.size()); kSlotOf[i] != k + 1;
         i = (i + 1) & (kSlots - 1))
      ++n;
    longest = n > longest ? n : longest;
  }
  return longest;
}
static_assert(longest_probe() <= 6, "the hash spreads the rows");

}  // namespace lexicon_impl

// The row of `word` (any case), or nullptr.
constexpr const Word* find_word(std::string_view word) {
  const std::size_t k = lexicon_impl::row_of(word);
  return k != 0 ? &lexicon_impl::kRows[k - 1] : nullptr;
}

// The traits of `word` (any case); 0 for one not listed. Read beside the
// row's key, not from the row.
constexpr std::uint8_t find_traits(std::string_view word) {
  const std::size_t k = lexicon_impl::row_of(word);
  return k != 0 ? lexicon_impl::kRowKeys[k - 1].traits : 0;
}

namespace lexicon_impl {

inline constexpr std::size_t kKeywordLength = 10;  // longest keyword + 1
static_assert(kKeywordLength <= 17, "a key holds a keyword whole");
// Per first letter and length, the rows (number + 1) of the keywords and
// refused words: the token stream's look-up, without a hash.
inline constexpr auto kKeywordAt = [] {
  std::array<std::array<std::array<std::uint16_t, 2>, kKeywordLength>, 26> t{};
  for (std::size_t k = 0; k < std::size(kRows); ++k) {
    const Word& w = kRows[k];
    if (w.keyword == Keyword::kNone && !(w.flags & kRefused)) continue;
    auto& slot = t[static_cast<std::size_t>(w.text[0] - 'a')][w.text.size()];
    (slot[0] == 0 ? slot[0] : slot[1]) = static_cast<std::uint16_t>(k + 1);
  }
  return t;
}();

constexpr bool keywords_fit() {
  for (const Word& w : kRows) {
    if (w.keyword == Keyword::kNone && !(w.flags & kRefused)) continue;
    if (w.text[0] < 'a' || w.text[0] > 'z' || w.text.size() >= kKeywordLength) return false;
    const auto& slot = kKeywordAt[static_cast<std::size_t>(w.text[0] - 'a')][w.text.size()];
    if (&kRows[slot[0] - 1] != &w && (slot[1] == 0 || &kRows[slot[1] - 1] != &w)) return false;
  }
  return true;
}
static_assert(keywords_fit(), "at most two keywords per first letter and length");

}  // namespace lexicon_impl

// The keyword row of `word` (any case), or nullptr: find_word() for the
// token stream's words, faster.
constexpr const Word* find_keyword(std::string_view word) {
  using namespace lexicon_impl;
  const char c = fold(word.empty() ? '\0' : word[0]);
  if (c < 'a' || c > 'z' || word.size() >= kKeywordLength) return nullptr;
  // The rows at a length all have it, and a key holds a keyword whole.
  const WordKey key = key_of(word.data(), word.size());
  for (std::uint16_t k : kKeywordAt[static_cast<std::size_t>(c - 'a')][word.size()])
    if (k != 0 && same_folded(key, kRowKeys[k - 1].key)) return &kRows[k - 1];
  return nullptr;
}

namespace lexicon_impl {
// The kinds of word that have both filters.
inline constexpr auto kWakesTail = [](const Word& w) { return (w.flags & kTailWakes) != 0; };
inline constexpr auto kWakesOrLimits = [](const Word& w) { return (w.flags & (kTailWakes | kLimits)) != 0; };
inline constexpr auto kIsModifier = [](const Word& w) {
  return (w.flags & (kModifier | kModifierBeforeMore)) != 0;
};
}  // namespace lexicon_impl

// The pre-filters: a word whose first letter and length, or first and
// second letter (the modifiers: first three bytes), no row of
// the kind has is passed at once.
inline constexpr WordLengths kKeywordLengths = lexicon_impl::lengths_of(
    [](const Word& w) { return w.keyword != Keyword::kNone || (w.flags & kRefused) != 0; });
inline constexpr WordLengths kTailWakeLengths = lexicon_impl::lengths_of(lexicon_impl::kWakesTail);
inline constexpr WordLengths kTailLimitLengths = lexicon_impl::lengths_of(lexicon_impl::kWakesOrLimits);
inline constexpr WordLengths kModifierLengths = lexicon_impl::lengths_of(lexicon_impl::kIsModifier);
inline constexpr WordSeconds kTailWakeSeconds = lexicon_impl::seconds_of(lexicon_impl::kWakesTail);
inline constexpr WordSeconds kTailLimitSeconds = lexicon_impl::seconds_of(lexicon_impl::kWakesOrLimits);
inline constexpr WordThirds kModifierThirds = lexicon_impl::thirds_of(lexicon_impl::kIsModifier);
inline constexpr WordLengths kOperandOrEndLengths = lexicon_impl::lengths_of(
    [](const Word& w) { return (w.traits & (kTakesOperand | kNeverAlias)) != 0; });
inline constexpr WordLengths kNeverAliasLengths =
    lexicon_impl::lengths_of([](const Word& w) { return (w.traits & kNeverAlias) != 0; });

}  // namespace dravik::detail
