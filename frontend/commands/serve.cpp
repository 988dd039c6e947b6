// zor serve: the session's decisions for a station's own program. One
// long-lived process reads one JSON request a line on standard input and
// writes one JSON response a line on standard output, flushed per line;
// diagnostics go to standard error. It holds one session at a time, with a
// private folder and a library of its own as zor session has. The shapes of
// the requests and responses are in docs/protocol/ (views/serve.hpp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/parts.hpp"
#include "decide/session.hpp"
#include "drive/exchange.hpp"
#include "text.hpp"
#include "views/serve.hpp"
#include "files/written.hpp"
#include "views/session_record.hpp"
#include "limits.hpp"

namespace zor::frontend {
namespace {

using namespace parts;
using output::Json;
using serve::ErrorCode;

// A request the server answers with an error, and goes on.
class RequestError : public std::runtime_error {
 public:
  // Carries the protocol's error code beside the message; Server::run turns both into the error
  // response and reads the next request.
  RequestError(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  [[nodiscard]] ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

ErrorCode code_of(const Failure& f) {
  switch (f.code()) {
    case kExitModel: return ErrorCode::kModel;
    case kExitUsage: return ErrorCode::kInput;
    case kExitBusy: return ErrorCode::kBusy;
    default: return ErrorCode::kLibrary;
  }
}

// ---- Reading a request's fields ----

// The fields each operation takes besides "id" and "op".
struct OpFields {
  // The name is matched against the request's "op" and also appears in error messages.
  const char* op;
  std::vector<const char*> fields;
};

const OpFields kOps[] = {
    {"open", {"model", "results", "costs", "tests", "stop", "choose", "strategy", "confirm", "repair_costs",
              "check_cost", "exact"}},
    {"record", {"test", "outcome", "outcomes"}},
    {"undo", {"test"}},
    {"skip", {"test"}},
    {"replace", {"component", "fixed"}},
    {"state", {}},
    {"evaluate",
     {"model", "costs", "stop", "choose", "strategy", "runs", "seed", "jobs", "compare", "progress"}},
    {"close", {}},
    {"version", {}},
};

// Returns null for an unknown name, which handle reports before it looks at any field.
const OpFields* find_op(const std::string& op) {
  for (const OpFields& o : kOps) {
    if (op == o.op) return &o;
  }
  return nullptr;
}

std::string op_list() {
  std::string list;
  for (const OpFields& o : kOps) list += (list.empty() ? "" : ", ") + std::string(o.op);
  return list;
}

// Refuses unknown fields instead of ignoring them, so a misspelt "stpo" gives an error and not a
// run with the default stop level.
void check_fields(const Json& r, const OpFields& op) {
  for (const auto& item : r.items()) {
    const std::string& key = item.key();
    if (key == "id" || key == "op") continue;
    if (std::none_of(op.fields.begin(), op.fields.end(), [&](const char* f) { return key == f; })) {
      throw RequestError(ErrorCode::kBadRequest, fmt::format("{} takes no field '{}'", op.op, key));
    }
  }
}

[[noreturn]] void bad_field(const std::string& op, const char* key, const char* what) {
  throw RequestError(ErrorCode::kBadRequest, fmt::format("{}: '{}' must be {}", op, key, what));
}

std::optional<std::string> text_field(const Json& r, const std::string& op, const char* key,
                                      const char* what) {
  // Only a missing field counts as not given. A field present with the value null is not a string
  // and is refused; the other readers below treat null the same way.
  if (!r.contains(key)) return std::nullopt;
  if (!r[key].is_string()) bad_field(op, key, what);
  return r[key].get<std::string>();
}

// A test named by "test" when the request has one: a name, never empty.
std::optional<std::string> test_field(const Json& r, const std::string& op) {
  std::optional<std::string> v = text_field(r, op, "test", "a test's name");
  if (v && v->empty()) bad_field(op, "test", "a test's name, not empty");
  return v;
}

std::string required_text(const Json& r, const std::string& op, const char* key, const char* what) {
  std::optional<std::string> v = text_field(r, op, key, what);
  // An empty string is treated like a missing field, so callers get text of at least one
  // character.
  if (!v || v->empty()) {
    throw RequestError(ErrorCode::kBadRequest, fmt::format("{} needs '{}': {}", op, key, what));
  }
  return *v;
}

std::optional<double> number_field(const Json& r, const std::string& op, const char* key,
                                   const char* what, double least, double most) {
  if (!r.contains(key)) return std::nullopt;
  // Whole numbers pass as well, so "stop": 1 is read as 1.0.
  if (!r[key].is_number()) bad_field(op, key, what);
  const double v = r[key].get<double>();
  // Written as a negated range test so that a value that compares false with everything, such as
  // NaN, is refused too. Both limits are allowed.
  if (!(v >= least && v <= most)) bad_field(op, key, what);
  return v;
}

// A whole number as a request may write it: 7, or 7.0 up to 2^53 (a JSON
// number is whole by its value, not its spelling; beyond 2^53 a number with a
// point or an exponent no longer says which whole number it meant).
constexpr double kExactWhole = 9007199254740992.0;  // 2^53

std::optional<long long> whole_float(const Json& v) {
  if (!v.is_number_float()) return std::nullopt;
  const double d = v.get<double>();
  if (!(std::floor(d) == d && std::fabs(d) <= kExactWhole)) return std::nullopt;
  return static_cast<long long>(d);
}

std::optional<long long> whole_value(const Json& v) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return whole_float(v);
}

// An id: a string or a whole number, -2^63 to 2^64 - 1 (7.0 as 7).
bool proper_id(const Json& id) {
  return id.is_string() || id.is_number_integer() || whole_float(id).has_value();
}

std::optional<long long> whole_field(const Json& r, const std::string& op, const char* key,
                                     const char* what, long long least, long long most) {
  if (!r.contains(key)) return std::nullopt;
  const std::optional<long long> v = whole_value(r[key]);
  if (!v || *v < least || *v > most) bad_field(op, key, what);
  return v;
}

bool flag_field(const Json& r, const std::string& op, const char* key) {
  if (!r.contains(key)) return false;
  if (!r[key].is_boolean()) bad_field(op, key, "true or false");
  return r[key].get<bool>();
}

// The one table of outcome words (answers.hpp), written as the schema lists
// them: in lower case, since a program writes the protocol, not a person.
std::optional<Outcome> outcome_of(const std::string& word) {
  if (word != lower(word)) return std::nullopt;
  return outcome_of_word(word);
}

// The settings open and evaluate share: stop level, choice and strategy.
struct Choices {
  double stop = limits::kDefaultStop;
  Choice choice = kDefaultChoice;
  int strategy = 1;
};

// Fields left out keep the defaults of Choices, not the options the server was started with: open
// overwrites its copy of those with this result.
Choices choices_of(const Json& r, const std::string& op) {
  Choices c;
  c.stop = number_field(r, op, "stop", "a number from 0 to 1", 0.0, 1.0).value_or(c.stop);
  if (const std::optional<std::string> choose = text_field(r, op, "choose", "\"info\" or \"score\"")) {
    if (*choose != "info" && *choose != "score") bad_field(op, "choose", "\"info\" or \"score\"");
    c.choice = *choose == "info" ? Choice::kInfo : Choice::kScore;
  }
  if (const std::optional<long long> s = whole_field(r, op, "strategy", "1 or 3", 1, 3)) {
    // The range check lets 1, 2 and 3 through, so 2 has to be refused separately.
    if (*s == 2) bad_field(op, "strategy", "1 or 3");
    c.strategy = static_cast<int>(*s);
  }
  return c;
}

// ---- The server ----

using session::Answer;
using session::Chosen;

// An open session: the library on the model, the path so far and the
// decision on the state it leaves.
struct Open {
  Options o;
  Session s;
  std::vector<double> costs;
  session::Path path;
  State st;
  rules::Decision d;
  confirm::Step step;                             // the confirming test asked, or what the last did
  std::map<std::size_t, confirm::Check> checks;   // by index into the path's steps taken
  std::unique_ptr<Repairs> repairs;  // repair_costs given at open
  RepairNext next;                   // then: the repair's next step
  // The state's object as its line shows it, written once per change of
  // the state (every request that answers it sends these bytes); empty
  // until then.
  std::string shown;
};

// What a request answers: a result object, or the state's text as written
// for it.
struct Reply {
  Reply(Json r) : result(std::move(r)) {}  // NOLINT: every plain result is a reply
  explicit Reply(const std::string* text) : state(text) {}
  Json result;
  const std::string* state = nullptr;
};

// The path as the confirming rule reads it (decide/confirm.hpp).
std::vector<confirm::Answer> confirm_path(const Open& s) { return confirm::answers_of(s.path.taken(), s.checks); }

class Server {
 public:
  // The starting directory is read once here, so a later change of the working directory does not
  // alter what a relative path in a request means. The options are held by reference and must
  // outlive the server.
  explicit Server(const Options& base)
      : base_(base), start_dir_(std::filesystem::current_path().string()) {}
  int run();

 private:
  Reply handle(const Json& request);
  Reply open(const Json& r);
  Reply record(const Json& r);
  Reply undo(const Json& r);
  Reply skip(const Json& r);
  Reply replace(const Json& r);
  Json evaluate(const Json& r, const Json& id);

  Open& session(const char* op);
  int recommended_test() const;
  void refuse_in_contradiction(const char* op) const;
  int test_of(const std::string& name) const;
  std::vector<std::pair<int, Outcome>> outcomes_of(const Json& r) const;
  void refresh();
  Reply state() const;
  std::string absolute(const std::string& given) const;
  void send(const Json& response);
  void send(const Json& id, const Reply& reply);
  void log(const char* key, const Json& value);
  void log_request(const std::string& text);
  void add_record(const std::string& line);
  int stop_unrecorded(const Json& id, bool carried_out);

  const Options& base_;
  std::string start_dir_;  // paths in requests are relative to it
  std::unique_ptr<Open> open_;
  written::LogFile log_;
  std::string unwritten_;  // the sentence of a record that did not reach the log
  // Counts the lines that are not blank, from 1. In the log, a request, its progress lines and its
  // response share one number.
  long exchange_ = 0;
  bool closing_ = false;
};

// Thrown when a record did not reach the log: the server answers no more.
struct LogStopped {};

// Works on the text of the path alone and does not need the file to exist: "../m.txt" from /home/a
// gives /home/m.txt. An absolute path is only normalised.
std::string Server::absolute(const std::string& given) const {
  const std::filesystem::path p(given);
  return (p.is_absolute() ? p : std::filesystem::path(start_dir_) / p).lexically_normal().string();
}

// Each exchange's records reach the log before its answer is sent; one that
// does not stops the server (LogStopped).
void Server::add_record(const std::string& line) {
  std::string error;
  if (log_.add(line, error)) return;
  unwritten_ = record::unwritten_text("log", base_.log_given, error);
  throw LogStopped{};
}

void Server::log(const char* key, const Json& value) {
  if (log_.is_open()) add_record(record::log_line({{"exchange", exchange_}, {"time", record::now_utc()}, {key, value}}));
}

// The request's own text in the record, as the station sent it: valid JSON
// within the bounds, so the record is the same object as a copy of its tree
// would give, without copying a tree of any depth.
void Server::log_request(const std::string& text) {
  if (!log_.is_open()) return;
  std::string line = Json{{"exchange", exchange_}, {"time", record::now_utc()}}.dump();
  line.pop_back();  // its closing brace
  add_record(line + ",\"request\":" + trimmed(text) + "}\n");
}

// Responses and progress lines both leave through here, so each one is logged and flushed. The
// flush matters because the station's program waits for the line before it goes on.
void Server::send(const Json& response) {
  log("response", response);
  std::cout << serve::line(response) << '\n' << std::flush;
}

// A state's answer is the response around its text, the same bytes as the
// response object would give, in the log as on standard output.
void Server::send(const Json& id, const Reply& reply) {
  if (reply.state == nullptr) {
    send(serve::result_response(id, reply.result));
    return;
  }
  const std::string text = serve::result_line(id, *reply.state);
  if (log_.is_open()) {
    std::string line = Json{{"exchange", exchange_}, {"time", record::now_utc()}}.dump();
    line.pop_back();  // its closing brace
    add_record(line + ",\"response\":" + text + "}\n");
  }
  std::cout << text << '\n' << std::flush;
}

// The answer to the exchange whose record failed: an error that says so,
// sent without a record, the same sentence on standard error, and exit 12.
int Server::stop_unrecorded(const Json& id, bool carried_out) {
  const std::string said =
      fmt::format("{}; the server stops, request {} {}", unwritten_, exchange_,
                  carried_out ? "was carried out but its answer is not in the log" : "was not carried out");
  std::cout << serve::line(serve::error_response(id, ErrorCode::kLog, said)) << '\n' << std::flush;
  std::cerr << "zor: " << said << '\n' << std::flush;
  return kExitOutput;
}

// Operations on a session call this first; refuse_in_contradiction, test_of, refresh and state use
// open_ without a check of their own.
Open& Server::session(const char* op) {
  if (!open_) {
    throw RequestError(ErrorCode::kNoSession, fmt::format("{} needs an open session: open a model first", op));
  }
  return *open_;
}

void Server::refuse_in_contradiction(const char* op) const {
  if (open_->next.end == session::End::kFixed) {
    throw RequestError(ErrorCode::kRepaired,
                       fmt::format("{}: the unit is repaired, the session has ended; undo the last replacement "
                                   "to go on, or close",
                                   op));
  }
  if (open_->next.end == session::End::kNoSuspectLeft) {
    throw RequestError(ErrorCode::kContradiction,
                       fmt::format("{}: every component that could explain the outcomes was replaced without "
                                   "fixing the unit; undo a step first",
                                   op));
  }
  if (open_->d.verdict == rules::Verdict::kContradiction) {
    throw RequestError(ErrorCode::kContradiction,
                       fmt::format("{}: no single faulty component explains the outcomes so far; undo one "
                                   "of them first",
                                   op));
  }
}

// The test a record or skip follows: the rules' recommendation, or in a
// repair the recommended action when it is a test (-1 for a replacement).
int Server::recommended_test() const {
  if (!open_->repairs) return open_->d.recommended;
  const repair::Action& a = open_->next.shown.action;
  return a.kind == repair::Kind::kTest ? a.index : -1;
}

// A test by its name in the model's header.
int Server::test_of(const std::string& name) const {
  // Matches the whole name exactly; unlike resolve_test, it takes no test numbers from the model's
  // list.
  const std::vector<std::string>& names = open_->s.test_names;
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) {
    std::string known;
    for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
    throw RequestError(ErrorCode::kUnknownTest, fmt::format("unknown test '{}' (the model's tests: {})", name, known));
  }
  return static_cast<int>(it - names.begin());
}

void Server::refresh() {
  Open& s = *open_;
  s.st = read_state(s.s, library_strategy(s.o));
  if (s.repairs) {
    s.next = decide_repair(s.o, *s.repairs, s.s, s.st, s.costs, s.path, s.d);
    s.step = {};
  } else {
    Confirmed c =
        decide_confirmed(s.o, s.s, s.st, s.costs, s.path.skipped(s.s.test_names.size()), confirm_path(s));
    s.d = std::move(c.decision);
    s.step = std::move(c.step);
  }
  s.shown.clear();
}

Reply Server::state() const {
  Open& s = *open_;
  if (!s.shown.empty()) return Reply(&s.shown);
  serve::StateView v;
  v.decision = decision_view(s.o, s.s, s.st, s.costs, s.d);
  if (s.step.next == confirm::Next::kAsk) v.decision.confirming = s.step.ask;
  v.withdrawn = s.step.withdrawn;
  v.stop = s.o.stop;
  v.rule = choice_rule(s.o);
  v.path = s.path;
  v.costs = s.costs;
  if (s.repairs) {
    v.decision.repair = s.next.shown;
    v.repair = s.repairs->costs;
    v.components = s.s.component_names;
    v.end = s.next.end;
  }
  s.shown = serve::line(serve::state_json(v));
  return Reply(&s.shown);
}

// Runs a step of open that reads the station file `given` of that kind: a
// line of it refused ("F:3: reason") becomes an input error that names the
// kind of file, since the request need not name the file (the instructions
// beside the model are read unasked).
template <typename Step>
void naming(const char* kind, const std::string& given, Step step) {
  try {
    step();
  } catch (const Failure& f) {
    const std::string message = f.what();
    if (f.code() != kExitUsage || given.empty() || message.rfind(given + ":", 0) != 0) throw;
    throw RequestError(ErrorCode::kInput, fmt::format("the {} file {}", kind, message));
  }
}

Reply Server::open(const Json& r) {
  if (open_) {
    throw RequestError(ErrorCode::kSessionOpen,
                       fmt::format("a session is open already on {}; one server holds one session",
                                   open_->o.model_given));
  }
  auto s = std::make_unique<Open>();
  s->o = base_;
  s->o.model_given = required_text(r, "open", "model", "the model file's path");
  s->o.model = absolute(s->o.model_given);
  for (auto [key, file, given] : {std::tuple{"results", &s->o.results, &s->o.results_given},
                                  std::tuple{"costs", &s->o.costs, &s->o.costs_given},
                                  std::tuple{"tests", &s->o.tests, &s->o.tests_given}}) {
    if (std::optional<std::string> v = text_field(r, "open", key, "a file's path")) {
      *given = *v;
      *file = absolute(*v);
    }
  }
  if (s->o.tests.empty()) {  // the instructions beside the model, when there are some
    const std::string beside = instructions_beside(s->o.model_given);
    std::error_code ec;
    if (std::filesystem::is_regular_file(absolute(beside), ec)) {
      s->o.tests_given = beside;
      s->o.tests = absolute(beside);
    }
  }
  if (std::optional<std::string> v = text_field(r, "open", "repair_costs", "a file's path")) {
    s->o.repair_costs_given = *v;
    s->o.repair_costs = absolute(*v);
  }
  if (const std::optional<double> k = number_field(r, "open", "check_cost", "a positive number", 0.0, limits::kMaxCostTotal)) {
    if (!(*k > 0.0)) bad_field("open", "check_cost", "a positive number");
    s->o.check_cost = fmt::format("{}", *k);
  }
  s->o.exact = flag_field(r, "open", "exact");
  const Choices c = choices_of(r, "open");
  s->o.stop = c.stop;
  s->o.choice = c.choice;
  s->o.strategy = c.strategy;
  if (r.contains("confirm")) s->o.confirm = flag_field(r, "open", "confirm");
  Open& o = *s;
  naming(kInstructionsFile, o.o.tests_given, [&] { open_library(o.o, o.s); });
  naming(kCostsFile, o.o.costs_given, [&] { o.costs = test_costs(o.o, o.s); });
  naming(kRepairCostsFile, o.o.repair_costs_given, [&] { o.repairs = read_repairs(o.o, o.s, o.costs); });
  std::vector<KnownResult> known;
  naming(kResultsFile, o.o.results_given, [&] { known = known_results(o.o, o.s); });
  std::vector<std::pair<int, Outcome>> evidence;
  for (const KnownResult& k : known) {
    evidence.emplace_back(k.test, k.outcome);
    s->path.add_known(k.test, session::answer_of(k.outcome), Chosen::kResults);
  }
  if (!evidence.empty()) s->s.lib.add_evidence(evidence);
  open_ = std::move(s);
  try {
    refresh();
  } catch (...) {
    open_.reset();
    throw;
  }
  return state();
}

std::vector<std::pair<int, Outcome>> Server::outcomes_of(const Json& r) const {
  std::vector<Json> items;
  const bool listed = r.contains("outcomes");
  if (listed) {
    if (r.contains("test") || r.contains("outcome") || !r["outcomes"].is_array() || r["outcomes"].empty()) {
      throw RequestError(ErrorCode::kBadRequest,
                         "record takes either 'test' and 'outcome' or 'outcomes', a non-empty list of "
                         "{\"test\", \"outcome\"}");
    }
    items.assign(r["outcomes"].begin(), r["outcomes"].end());
  } else {
    items.push_back(r);
  }
  std::vector<std::pair<int, Outcome>> out;
  for (const Json& item : items) {
    if (!item.is_object()) bad_field("record", "outcomes", "a list of {\"test\", \"outcome\"}");
    if (listed) {
      for (const auto& field : item.items()) {
        if (field.key() != "test" && field.key() != "outcome") {
          throw RequestError(ErrorCode::kBadRequest,
                             fmt::format("record: an item of 'outcomes' takes no field '{}'", field.key()));
        }
      }
    }
    const std::string name = required_text(item, "record", "test", "the test's name");
    const std::string words = answer_words_text(false, true);
    const std::string word = required_text(item, "record", "outcome", words.c_str());
    const std::optional<Outcome> outcome = outcome_of(word);
    if (!outcome) bad_field("record", "outcome", words.c_str());
    const int t = test_of(name);
    const Outcome known = open_->st.tests[static_cast<std::size_t>(t)].outcome;
    if (known != Outcome::kUnknown) {
      throw RequestError(ErrorCode::kAlreadyKnown,
                         fmt::format("{} is already {}; undo {} first to change it", name, outcome_word(known), name));
    }
    if (std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.first == t; })) {
      throw RequestError(ErrorCode::kAlreadyKnown, fmt::format("{} is given twice", name));
    }
    out.emplace_back(t, *outcome);
  }
  return out;
}

Reply Server::record(const Json& r) {
  Open& s = session("record");
  refuse_in_contradiction("record");
  const std::vector<std::pair<int, Outcome>> outcomes = outcomes_of(r);
  s.s.lib.add_evidence(outcomes);
  for (const auto& [test, outcome] : outcomes) {
    if (s.step.next == confirm::Next::kAsk && test == s.step.ask.test) s.checks[s.path.taken().size()] = s.step.ask;
    // A skipped test answered after all: its skip goes (Path::add_answer).
    s.path.add_answer(test, session::answer_of(outcome), session::chosen_for(test, recommended_test(), outcomes.size()));
  }
  refresh();
  return state();
}

Reply Server::undo(const Json& r) {
  Open& s = session("undo");
  std::optional<std::string> name = test_field(r, "undo");
  std::optional<session::Step> gone;
  if (!name) {
    gone = s.path.undo();
    if (!gone) {
      // The results file's own outcomes go only by name.
      if (const std::optional<session::Step> known = s.path.last_known()) {
        const std::string known_name = test_name(s.s, known->test);
        throw RequestError(ErrorCode::kNothingToUndo,
                           fmt::format("nothing of the session's to undo: {} {} is a known result from the "
                                       "results file; undo it by name (\"test\": \"{}\")",
                                       known_name, session::answer_word(known->answer), known_name));
      }
      throw RequestError(ErrorCode::kNothingToUndo, "nothing to undo: no test has an answer");
    }
  } else {
    gone = s.path.undo(test_of(*name));
    if (!gone) throw RequestError(ErrorCode::kNotAnswered, fmt::format("{} has no answer to undo", *name));
  }
  if (gone->kind == session::Kind::kTest && gone->answer != Answer::kSkipped) s.s.lib.remove_evidence({gone->test});
  refresh();
  return state();
}

// A replacement and the check's result after it; by default of the
// recommended component.
Reply Server::replace(const Json& r) {
  Open& s = session("replace");
  if (!s.repairs) {
    throw RequestError(ErrorCode::kBadRequest, "replace needs a session opened with 'repair_costs'");
  }
  refuse_in_contradiction("replace");
  if (!r.contains("fixed") || !r["fixed"].is_boolean()) {
    throw RequestError(ErrorCode::kBadRequest, "replace needs 'fixed': true when the check after it passed");
  }
  const bool fixed = r["fixed"].get<bool>();
  const repair::Action& next = s.next.shown.action;
  int k = next.kind == repair::Kind::kReplace ? next.index : -1;
  const std::optional<std::string> name = text_field(r, "replace", "component", "a component's name");
  if (name && name->empty()) bad_field("replace", "component", "a component's name, not empty");
  if (name) {
    const std::vector<std::string>& names = s.s.component_names;
    const auto it = std::find(names.begin(), names.end(), *name);
    if (it == names.end()) {
      throw RequestError(ErrorCode::kUnknownComponent,
                         fmt::format("unknown component '{}' (the model's components: {})", *name,
                                     tables::listed(names, ", ")));
    }
    k = static_cast<int>(it - names.begin());
  } else if (k < 0) {
    throw RequestError(ErrorCode::kNoRecommendation, "no replacement is recommended (a test is); name the component");
  }
  if (s.path.replaced(s.s.component_names.size())[static_cast<std::size_t>(k)]) {
    throw RequestError(ErrorCode::kAlreadyKnown,
                       fmt::format("{} was replaced already and is known good; undo that replacement first",
                                   s.s.component_names[static_cast<std::size_t>(k)]));
  }
  s.path.add_replacement(k, fixed, next.kind == repair::Kind::kReplace && next.index == k ? Chosen::kRecommended
                                                                                          : Chosen::kTyped);
  refresh();
  return state();
}

Reply Server::skip(const Json& r) {
  Open& s = session("skip");
  refuse_in_contradiction("skip");
  int t = recommended_test();
  if (const std::optional<std::string> name = test_field(r, "skip")) {
    t = test_of(*name);
  } else if (t < 0) {
    throw RequestError(ErrorCode::kNoRecommendation, "no test is recommended to skip; name the test");
  }
  const std::string name = test_name(s.s, t);
  const Outcome known = s.st.tests[static_cast<std::size_t>(t)].outcome;
  if (known != Outcome::kUnknown) {
    throw RequestError(ErrorCode::kAlreadyKnown, fmt::format("{} is already {}", name, outcome_word(known)));
  }
  if (s.path.has(t)) {
    throw RequestError(ErrorCode::kAlreadyKnown, fmt::format("{} is skipped already", name));
  }
  if (s.repairs && s.repairs->exact) {
    throw RequestError(ErrorCode::kBadRequest, "skip: with 'exact' every test is planned for; record it or "
                                               "another test, or a replacement");
  }
  s.path.add_skip(t, session::chosen_for(t, recommended_test(), 1));
  refresh();
  return state();
}

// The evaluation runs as zor's own evaluate in a child process (it starts
// worker processes and handles signals of its own); its JSON object is the
// result. While it runs, a progress line each second, when asked.
Json Server::evaluate(const Json& r, const Json& id) {
  const std::string model = required_text(r, "evaluate", "model", "the model file's path");
  const Choices c = choices_of(r, "evaluate");
  std::vector<std::string> argv{host::executable_path(), "--library", base_.library, "--color", "never",
                                "--wait", std::to_string(exchange::wait_time().count()), "evaluate", absolute(model), "--json",
                                "--stop", fmt::format("{}", c.stop), "--strategy", std::to_string(c.strategy),
                                "--choose", c.choice == Choice::kInfo ? "info" : "score"};
  if (const std::optional<std::string> costs = text_field(r, "evaluate", "costs", "a file's path")) {
    argv.insert(argv.end(), {"--costs", absolute(*costs)});
  }
  const std::string runs_what = fmt::format("sessions per component, 1 to {}", limits::kMaxRuns);
  const std::string jobs_what = fmt::format("worker processes, 1 to {}", limits::kMaxJobs);
  for (auto [key, what, least, most] :
       {std::tuple{"runs", runs_what.c_str(), 1LL, static_cast<long long>(limits::kMaxRuns)},
        std::tuple{"seed", "a whole number from 0", 0LL, static_cast<long long>(INT64_MAX)},
        std::tuple{"jobs", jobs_what.c_str(), 1LL, static_cast<long long>(limits::kMaxJobs)}}) {
    if (const std::optional<long long> v = whole_field(r, "evaluate", key, what, least, most)) {
      argv.insert(argv.end(), {std::string("--") + key, std::to_string(*v)});
    }
  }
  if (flag_field(r, "evaluate", "compare")) argv.emplace_back("--compare");
  const bool progress = flag_field(r, "evaluate", "progress");

  std::string out;
  const auto start = std::chrono::steady_clock::now();
  auto on_line = [&](int stream, const std::string& line) {
    if (stream == 1) {
      out += line + '\n';
      return;
    }
    std::cerr << line << '\n';
  };
  auto on_idle = [&] {
    if (!progress || !unwritten_.empty()) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    try {
      send(serve::progress_response(id, {{"elapsed", std::round(elapsed * 10.0) / 10.0}}));
    } catch (const LogStopped&) {
      // Said once the evaluation is over (Server::run).
    }
  };
  std::string error;
  const int status = host::run_child(argv, on_line, 1000, on_idle, error);
  if (status < 0) throw RequestError(ErrorCode::kEvaluate, error);
  if (status != 0) {
    // zor evaluate --json says why it failed as data: the error object on
    // its standard output.
    std::string message = "zor evaluate ended with status " + std::to_string(status);
    try {
      const Json failed = Json::parse(out);
      if (failed.is_object() && failed.contains("error") && failed["error"].is_string() &&
          !failed["error"].get<std::string>().empty()) {
        message = failed["error"].get<std::string>();
      }
    } catch (const Json::exception&) {
    }
    // The child's own exit code says what failed, as for any other request.
    if (status == kExitModel || status == kExitUsage || status == kExitLibrary || status == kExitBusy) {
      throw Failure(status, message);
    }
    throw RequestError(ErrorCode::kEvaluate, message);
  }
  try {
    return Json::parse(out);
  } catch (const Json::exception&) {
    throw RequestError(ErrorCode::kEvaluate, "zor evaluate gave no JSON object");
  }
}

Reply Server::handle(const Json& r) {
  const std::string op = r["op"].get<std::string>();
  const OpFields* fields = find_op(op);
  if (fields == nullptr) {
    throw RequestError(ErrorCode::kUnknownOp, fmt::format("unknown operation '{}'; the operations are {}", op, op_list()));
  }
  check_fields(r, *fields);
  if (op == "open") return open(r);
  if (op == "record") return record(r);
  if (op == "undo") return undo(r);
  if (op == "skip") return skip(r);
  if (op == "replace") return replace(r);
  if (op == "state") {
    session("state");
    return state();
  }
  if (op == "evaluate") return evaluate(r, r["id"]);
  if (op == "close") {
    closing_ = true;
    return Json{{"closed", true}};
  }
  return serve::version_result(base_.library);
}

// The bounds of one request line: its length and how deep its arrays and
// objects nest (limits.hpp).
using limits::kMaxRequestDepth;
using limits::kMaxRequestLine;

enum class LineRead { kLine, kTooLong, kEnd };

// The next line of in without its line end, at most kMaxRequestLine bytes
// kept: kTooLong when it was longer (the rest of it read and dropped).
LineRead read_request_line(std::istream& in, std::string& text) {
  text.clear();
  bool too_long = false;
  bool any = false;
  std::streambuf* buf = in.rdbuf();
  for (int c = buf->sbumpc(); c != std::char_traits<char>::eof(); c = buf->sbumpc()) {
    any = true;
    if (c == '\n') return too_long ? LineRead::kTooLong : LineRead::kLine;
    if (text.size() < kMaxRequestLine) {
      text.push_back(static_cast<char>(c));
    } else {
      too_long = true;
    }
  }
  if (!any) return LineRead::kEnd;
  return too_long ? LineRead::kTooLong : LineRead::kLine;
}

// How deep the arrays and objects of a JSON text nest (strings skipped).
int nesting_depth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The request's id, as the response echoes it; a request without a proper
// one is answered with a null id.
Json id_of(const Json& r) {
  if (!r.is_object() || !r.contains("id")) return nullptr;
  const Json& id = r["id"];
  return proper_id(id) ? id : Json(nullptr);
}

void check_envelope(const Json& r) {
  if (!r.is_object()) throw RequestError(ErrorCode::kMalformed, "a request is one JSON object on one line");
  if (!r.contains("id") || !proper_id(r["id"])) {
    throw RequestError(ErrorCode::kBadRequest, "a request needs an 'id', a whole number or a string");
  }
  if (!r.contains("op") || !r["op"].is_string()) {
    throw RequestError(ErrorCode::kBadRequest, "a request needs an 'op', the operation's name: " + op_list());
  }
}

int Server::run() {
  if (!base_.log.empty()) {
    std::string error;
    if (!log_.open(base_.log, error)) {
      throw Failure(kExitUsage, fmt::format("cannot write the log {}: {}", base_.log_given, error));
    }
  }
  std::string text;
  for (LineRead got; !closing_ && (got = read_request_line(std::cin, text)) != LineRead::kEnd;) {
    if (got == LineRead::kLine && trimmed(text).empty()) continue;
    ++exchange_;
    Json request;
    Json id = nullptr;
    std::optional<Reply> reply;
    Json response;
    bool carried_out = false;
    try {
      if (got == LineRead::kTooLong) {
        log("request_line", output::text(text.substr(0, 1024) + "..."));  // its start
        throw RequestError(ErrorCode::kBadRequest,
                           fmt::format("a request line is longer than {} bytes (1 MiB), the most zor serve "
                                       "reads; the line was left out",
                                       kMaxRequestLine));
      }
      if (nesting_depth(text) > kMaxRequestDepth) {
        log("request_line", output::text(text));
        throw RequestError(ErrorCode::kBadRequest,
                           fmt::format("a request nests arrays and objects more than {} levels deep, the "
                                       "most zor serve reads",
                                       kMaxRequestDepth));
      }
      try {
        request = Json::parse(text);
      } catch (const Json::exception&) {
        log("request_line", output::text(text));
        throw RequestError(ErrorCode::kMalformed, "a request is one JSON object on one line");
      }
      id = id_of(request);
      log_request(text);
      check_envelope(request);
      carried_out = true;
      reply.emplace(handle(request));
    } catch (const RequestError& e) {
      response = serve::error_response(id, e.code(), e.what());
    } catch (const Failure& f) {
      response = code_of(f) == ErrorCode::kBusy
                     ? serve::busy_response(id, f.what(), exchange::wait_time().count())
                     : serve::error_response(id, code_of(f), f.what());
    } catch (const LogStopped&) {
    }
    try {
      if (unwritten_.empty()) {
        if (reply) {
          send(id, *reply);
        } else {
          send(response);
        }
      }
    } catch (const LogStopped&) {
    }
    if (!unwritten_.empty()) return stop_unrecorded(id, carried_out);
  }
  std::string error;
  if (log_.is_open() && !log_.sync(error)) {
    unwritten_ = record::unwritten_text("log", base_.log_given, error);
    std::cerr << "zor: " << unwritten_ << "; its last records may not be on the disk\n" << std::flush;
    return kExitOutput;
  }
  return kExitOk;
}

}  // namespace

int run_serve(const Options& options) {
  // The server lives only for this call, so the options it refers to outlive it, and an open
  // session with its library and folder is released on return.
  Server server(options);
  return server.run();
}

}  // namespace zor::frontend
