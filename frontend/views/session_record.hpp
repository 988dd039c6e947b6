// The record a session leaves: a log of one JSON object a line, written and
// flushed as each step happens (so a killed process leaves every finished
// step on disk), and a self-contained HTML page with the path of tests and
// answers, the conclusion and an SVG chart of the suspects over the steps.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "views/output.hpp"

namespace zor::frontend::record {

// The current time as "2026-12-24T03:04:05.678Z".
std::string now_utc();

// The log file, opened at the start of the session; records are added at
// its end, so the sessions of a station can share one log (each record
// carries its session's id).
class Log {
 public:
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log();

  // Opens path for adding to it (made when missing); false with a reason.
  bool open(const std::string& path, std::string& error);
  [[nodiscard]] bool is_open() const { return file_ != nullptr; }
  // Writes one object on one line and hands it to the system at once.
  void write(const output::Json& object);
  // Writes one line made elsewhere (a JSON object, without its line end).
  void write_line(std::string line);

 private:
  std::FILE* file_ = nullptr;
};

struct PathEntry {
  std::string test;
  std::string answer;  // "passed", "failed", "skipped"
  std::string chosen;  // "recommended", "typed", "results", "command line"
  double cost = 0.0;
  bool undone = false;  // taken back later: shown, out of the path and its cost
};

// An ambiguity group at the last step, drawn as one line of its sum.
struct GroupLine {
  std::vector<std::string> members;
  double fault = 0.0;
};

// The fault probabilities of every component after one step.
struct Snapshot {
  std::string label;          // what the step did, e.g. "T2 failed"
  std::vector<double> fault;  // per component; not-a-number in a contradiction
};

struct Report {
  std::string model;                    // as the user gave it
  std::vector<std::string> components;  // names, in model order
  int strategy = 1;
  double stop = 0.95;
  std::vector<PathEntry> path;
  std::vector<Snapshot> history;  // the start, then one per step
  std::vector<GroupLine> groups;  // at the last step
  std::string conclusion;         // one sentence
  double cost = 0.0;              // sum over the path
};

// Components drawn in the chart: at most this many, those with the highest
// fault probability reached at any step.
inline constexpr std::size_t kChartLines = 6;

// The page: HTML and inline SVG, no script, no link outside itself.
std::string report_html(const Report& report);

// Writes text to path through a file beside it and a rename, so the path
// holds either the previous page or the whole new one. False with a reason.
bool write_whole_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace zor::frontend::record
