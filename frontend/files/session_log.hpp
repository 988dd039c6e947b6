// A session's log read back, so that an unfinished session can be taken up
// again: its start record and the actions recorded after it, in order. A
// line that is not one JSON object (the last line of a log whose writer
// was killed mid-write) is left out; so are the records of other sessions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zor::frontend {

struct LoggedAction {
  std::string action;   // "answer", "skip", "undo", "replace"
  int test = -1;        // a test's index in the model; -1 for a replacement
  int component = -1;   // a replacement's component index (its undo's too)
  std::string answer;   // "passed", "failed", "skipped"; "fixed", "not fixed"
  std::string chosen;   // "recommended", "typed", ...
};

// A state recorded: what it showed, for the report's chart.
struct LoggedState {
  std::string label;                                   // "T2 failed", "start", ...
  std::vector<std::pair<std::string, double>> faults;  // suspect name, fault probability
};

struct LoggedSession {
  std::string id;
  nlohmann::ordered_json start;         // the start record
  std::vector<LoggedAction> actions;    // after the start, in order
  std::vector<LoggedState> states;      // every state recorded
  int last_step = -1;                   // the highest step recorded
  std::optional<std::string> ended;     // the end record's outcome, when there is one
  int resumed = 0;                      // "resumed" records: times taken up before
};

// Every session of the log with a start record, in the order they started.
std::vector<LoggedSession> read_sessions(const std::string& text);

}  // namespace zor::frontend
