#include "dravik/internal/reason.h"

namespace dravik::detail {

const char* reason_name(Reason r) {
  switch (r) {
    case Reason::kNone: return "none";
    case Reason::kRewritten: return "rewritten";
    case Reason::kInOrder: return "in order";
    case Reason::kHead: return "head";
    case Reason::kNoMatch: return "no match";
    case Reason::kQuote: return "quote";
    case Reason::kComment: return "comment";
    case Reason::kSetOperator: return "set operator";
    case Reason::kInto: return "into";
    case Reason::kOrdinal: return "ordinal";
    case Reason::kNames: return "names";
    case Reason::kWhitespace: return "whitespace";
    case Reason::kNul: return "nul";
    case Reason::kUnknownByte: return "unknown byte";
    case Reason::kBrackets: return "brackets";
    case Reason::kExpressionFrom: return "expression from";
    case Reason::kStatementEnd: return "statement end";
    case Reason::kAssignment: return "assignment";
    case Reason::kParameter: return "parameter";
    case Reason::kModifier: return "modifier";
    case Reason::kEmptyItem: return "empty item";
    case Reason::kDistinctLimit: return "distinct limit";
    case Reason::kSessionState: return "session state";
    case Reason::kCallOrder: return "call order";
    case Reason::kBareColumn: return "bare column";
    case Reason::kDistinctOn: return "distinct on";
    case Reason::kWindowLimit: return "window limit";
    case Reason::kTooLong: return "too long";
    case Reason::kTooManyNames: return "too many names";
  }
  return "?";
}

}  // namespace dravik::detail
