// Why a statement came back unchanged. Each rule that refuses a rewrite
// names itself, so a test of one rule cannot pass because another refused.
#pragma once

#include <cstdint>

namespace dravik::detail {

enum class Reason : std::uint8_t {
  kNone,            // a check's answer: no rule of it refuses
  kRewritten,       // the statement's answer: not refused, the output differs from the input
  kInOrder,         // the sorted list is the list itself (then no rule about the rest is read)
  kHead,            // the statement does not open with its own SELECT
  kNoMatch,         // no SELECT ... FROM list, or the empty one
  kQuote,           // an unclosed, escaped, dollar or unknown quote form
  kComment,         // a comment in the list, or one some dialect reads otherwise
  kSetOperator,     // UNION, INTERSECT, EXCEPT or MINUS outside a subquery
  kInto,            // INTO binds the items to targets by position
  kOrdinal,         // a BY list names an item by position (1, +1, (1), ALL, *, TRUE, t.*, {fn 1})
  kNames,           // items share an output name, or one names another's alias
  kWhitespace,      // a byte some engine reads as whitespace and the token stream not
  kNul,             // a NUL byte
  kUnknownByte,     // a byte outside every token form the token stream knows
  kBrackets,        // brackets that do not nest within the list
  kExpressionFrom,  // the list ends at a FROM of an expression (IS DISTINCT FROM, f(x FROM y))
  kStatementEnd,    // ';' inside the list
  kAssignment,      // := or @v = in an item: runs in item order
  kParameter,       // a placeholder (?, %s, $1, :n, @n) in the list or in a BY list
  kModifier,        // a leading word that belongs to the SELECT (TOP 5, SQL_NO_CACHE)
  kEmptyItem,       // an empty item: dropping or moving it can make an error run
  kDistinctLimit,   // DISTINCT with LIMIT, OFFSET or FETCH: which rows survive follows the list
  kSessionState,    // a call that reads or changes session state (sequences, seeds, locks)
  kCallOrder,       // two items call functions not known to be free of side effects
  kBareColumn,      // SQLite: a bare column takes its row from the last of several min/max
  kDistinctOn,      // DISTINCT ON matches its expressions to the first equal item
  kTooLong,         // a statement of 4 GiB or more
  kWindowLimit,     // a window with LIMIT, OFFSET, FETCH or ORDER BY: engines evaluate windows in list order
  kTooManyNames,    // more names than the list's bytes leave records for (record_budget)
};

// Short lower-case name, for test messages.
const char* reason_name(Reason r);

}  // namespace dravik::detail
