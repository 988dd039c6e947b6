// The answers of zor serve, one JSON object a line: the protocol's version,
// its error codes with their meaning, the envelopes of a result, an error
// and a progress line, and the decision state it hands a program (the
// object of diagnose --json with what a session adds: the verdict, the
// conclusion, the path and the cost so far). The shapes are written down as
// JSON Schema in docs/protocol/. Pure views, like the rest of views/.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "views/decision.hpp"
#include "decide/session.hpp"
#include "views/output.hpp"
#include "limits.hpp"

namespace zor::frontend::serve {

using output::Json;
using views::DecisionView;

// Raised when a request or a response changes shape or meaning; a field
// added does not raise it.
inline constexpr int kProtocolVersion = 1;

// What went wrong with a request; the server answers and goes on.
enum class ErrorCode {
  kMalformed,         // the line is not one JSON object
  kBadRequest,        // a field missing, of the wrong type, or unknown
  kUnknownOp,         // no such operation
  kNoSession,         // the operation needs an open session
  kSessionOpen,       // open while a session is open
  kUnknownTest,       // the model has no test of that name
  kAlreadyKnown,      // the test has an outcome already, or is skipped already
  kNotAnswered,       // undo of a test that has no answer
  kNothingToUndo,     // undo with nothing recorded
  kNoRecommendation,  // skip without a test when none is recommended
  kContradiction,     // record or skip while the outcomes contradict the model
  kUnknownComponent,  // the model has no component of that name
  kRepaired,          // a step after the replacement that fixed the unit
  kModel,             // the model cannot be read or does not load
  kInput,             // a results, costs, repair-costs or instructions file refused
  kLibrary,           // the library failed
  kEvaluate,          // the evaluation failed
  kLog,               // the log could not be written: the server stops
  kBusy,              // another zor kept the exchange directory beyond the wait
};

struct ErrorCodeText {
  ErrorCode code;
  const char* name;  // as the response carries it
  const char* text;  // what it means, for the docs and the schema
};

inline constexpr ErrorCodeText kErrorCodes[] = {
    {ErrorCode::kMalformed, "malformed", "the line is not one JSON object"},
    {ErrorCode::kBadRequest, "bad-request", "a field is missing, of the wrong type or unknown"},
    {ErrorCode::kUnknownOp, "unknown-op", "no such operation"},
    {ErrorCode::kNoSession, "no-session", "the operation needs an open session"},
    {ErrorCode::kSessionOpen, "session-open", "a session is open already"},
    {ErrorCode::kUnknownTest, "unknown-test", "the model has no test of that name"},
    {ErrorCode::kAlreadyKnown, "already-known", "the test has an outcome or is skipped already"},
    {ErrorCode::kNotAnswered, "not-answered", "the test has no answer to undo"},
    {ErrorCode::kNothingToUndo, "nothing-to-undo", "nothing is recorded"},
    {ErrorCode::kNoRecommendation, "no-recommendation", "no test is recommended to skip"},
    {ErrorCode::kContradiction, "contradiction",
     "the outcomes contradict the model; undo one first"},
    {ErrorCode::kUnknownComponent, "unknown-component", "the model has no component of that name"},
    {ErrorCode::kRepaired, "repaired", "the unit is repaired and the session has ended; undo the last replacement first"},
    {ErrorCode::kModel, "model", "the model cannot be read or does not load"},
    {ErrorCode::kInput, "input", "a results, costs, repair-costs or test instructions file is refused; the message names which"},
    {ErrorCode::kLibrary, "library", "the library failed"},
    {ErrorCode::kEvaluate, "evaluate", "the evaluation failed"},
    {ErrorCode::kLog, "log", "the log could not be written; the server stops (exit 12)"},
    {ErrorCode::kBusy, "busy",
     "another zor kept the exchange directory (Windows) for the whole wait; try again"},
};

const char* error_name(ErrorCode code);

// {"id": id, "result": result}
Json result_response(const Json& id, Json result);
// {"id": id, "error": {"code": name, "message": message}}
Json error_response(const Json& id, ErrorCode code, const std::string& message);
// A busy error: error_response's object with "waited", the seconds waited.
Json busy_response(const Json& id, const std::string& message, long long waited);
// {"id": id, "progress": progress}
Json progress_response(const Json& id, Json progress);

// The result of version: the protocol, zor's version, the JSON shapes'
// number and the library's path.
Json version_result(const std::string& library);

struct StateView {
  DecisionView decision;
  double stop = limits::kDefaultStop;
  std::string rule;  // what picks the recommended test, in words
  session::Path path;
  std::vector<double> costs;  // per test
  // A repair (repair_costs at open): its costs, the components' names and
  // how it ended, if it did.
  std::optional<repair::Costs> repair;
  std::vector<std::string> components;
  std::optional<session::End> end;
  // The last answer went against this confirming test: its conclusion is
  // withdrawn (decide/confirm.hpp).
  std::optional<confirm::Check> withdrawn;
};

// The decision state: decision_json's object, then "protocol", "stop",
// "rule", "verdict", "conclusion", "skipped", "path" and "cost"; in a
// repair also "action" (decision_json's), "tally" and "repair_end"; when
// the last answer went against a confirming test, "withdrawn" (its
// sentence).
Json state_json(const StateView& v);

// One object on one line, without the line end.
std::string line(const Json& object);
// The line of result_response(id, result) from the line of result.
std::string result_line(const Json& id, const std::string& result);

}  // namespace zor::frontend::serve
