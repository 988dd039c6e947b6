// A session's log read back (see session_log.hpp).
#include "files/session_log.hpp"

#include <algorithm>
#include <sstream>

namespace zor::frontend {
namespace {

using Json = nlohmann::ordered_json;

std::string text_of(const Json& r, const char* key) {
  const auto it = r.find(key);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int int_of(const Json& r, const char* key, int otherwise) {
  const auto it = r.find(key);
  return it != r.end() && it->is_number_integer() ? it->get<int>() : otherwise;
}

// What a state's record says its action did, as the report's chart labels it.
std::string label_of(const Json& r) {
  const std::string action = text_of(r, "action");
  const std::string test = text_of(r, "test");
  if (action == "start") return r.contains("known") ? "known results" : "start";
  if (action == "answer") return test + " " + text_of(r, "answer");
  if (action == "skip") return test + " skipped";
  if (action == "replace") return "replace " + text_of(r, "component") + " " + text_of(r, "answer");
  if (action == "undo" && r.contains("component")) return "undo replace " + text_of(r, "component");
  if (action == "undo") return "undo " + test;
  if (action == "resumed") return "taken up";
  return action;
}

}  // namespace

std::vector<LoggedSession> read_sessions(const std::string& text) {
  std::vector<LoggedSession> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const Json r = Json::parse(line, nullptr, false);
    if (r.is_discarded() || !r.is_object()) continue;
    const std::string id = text_of(r, "session");
    const std::string action = text_of(r, "action");
    if (id.empty()) continue;
    auto it = std::find_if(out.rbegin(), out.rend(), [&](const LoggedSession& s) { return s.id == id; });
    if (action == "start") {
      if (it != out.rend()) continue;  // a session starts once
      out.push_back({});
      out.back().id = id;
      out.back().start = r;
      it = out.rbegin();
    }
    if (it == out.rend()) continue;
    LoggedSession& s = *it;
    s.last_step = std::max(s.last_step, int_of(r, "step", -1));
    if (action == "end") {
      s.ended = text_of(r, "outcome");
      continue;
    }
    if (action == "resumed") {
      s.ended.reset();  // taken up: unfinished again until its next end
      ++s.resumed;
    }
    if (action == "answer" || action == "skip" || action == "undo" || action == "replace") {
      s.actions.push_back({action, int_of(r, "test_index", -1), int_of(r, "component_index", -1),
                           text_of(r, "answer"), text_of(r, "chosen")});
    }
    LoggedState state{label_of(r), {}};
    if (const auto sus = r.find("suspects"); sus != r.end() && sus->is_array()) {
      for (const Json& item : *sus) {
        if (item.is_object() && item.contains("fault") && item["fault"].is_number()) {
          state.faults.emplace_back(text_of(item, "name"), item["fault"].get<double>());
        }
      }
    }
    s.states.push_back(std::move(state));
  }
  return out;
}

}  // namespace zor::frontend
