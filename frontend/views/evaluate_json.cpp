// zor evaluate's report as one JSON object (see evaluate_report.hpp).
#include <cmath>
#include <map>
#include <string>

#include "views/evaluate_parts.hpp"
#include "views/evaluate_report.hpp"

namespace zor::frontend::evaluate_report {
namespace {

using evaluation::Estimate;
using evaluation::Measures;
using Json = output::Json;

// obj[key] = the value, with key_se and key_exact beside it; a rate also
// gets key_ci95, its 95 % Wilson interval.
void put_estimate(Json& obj, const std::string& key, const Estimate& e) {
  obj[key] = e.value;
  obj[key + "_se"] = e.se;
  obj[key + "_exact"] = e.exact;
}

// Builds on put_estimate, so a rate written under "wrong_rate" yields four sibling keys: the
// value, _se, _exact and _ci95. Use it for rates only; means go through put_estimate alone.
void put_rate(Json& obj, const std::string& key, const Estimate& e) {
  put_estimate(obj, key, e);
  const auto [lo, hi] = evaluation::wilson95(e);
  // Two numbers in braces become a JSON array, low end first.
  obj[key + "_ci95"] = {lo, hi};
}

// A null to_isolation leaves mean_to_isolation out of the object altogether. The per-component
// rows pass null; the figures over all components pass the isolation mean.
Json spread_json(const Estimate& mean, double p95, const Estimate* to_isolation) {
  Json j;
  put_estimate(j, "mean", mean);
  j["p95"] = p95;
  if (to_isolation != nullptr) put_estimate(j, "mean_to_isolation", *to_isolation);
  return j;
}

Json sizes_json(const std::map<int, double>& sizes) {
  // JSON keys must be strings, hence to_string on the size. Starting from an explicit object makes
  // an empty map come out as {}, where a default Json would be null.
  Json j = Json::object();
  for (const auto& [size, n] : sizes) j[std::to_string(size)] = n;
  return j;
}

// The index c addresses both ms.components and rep.components, so the two must list the components
// in the same order. "index" is that same position, and it also matches the top-level "components"
// array of names.
Json components_json(const Report& rep, const Measures& ms) {
  Json out = Json::array();
  for (std::size_t c = 0; c < ms.components.size(); ++c) {
    const evaluation::ComponentMeasures& cm = ms.components[c];
    Json item;
    item["index"] = c;
    output::put_text(item, "name", rep.components[c]);
    item["detection"] = cm.detection;
    // The same count goes under "sessions" and "runs"; change both together or they will disagree.
    item["sessions"] = cm.runs;
    item["runs"] = cm.runs;
    item["exact"] = cm.exact;
    put_rate(item, "correct", cm.correct);
    put_rate(item, "group", cm.group);
    put_rate(item, "wrong", cm.wrong);
    put_rate(item, "none", cm.none);
    item["tests"] = spread_json(cm.tests, cm.tests_p95, nullptr);
    item["cost"] = spread_json(cm.cost, cm.cost_p95, nullptr);
    out.push_back(item);
  }
  return out;
}

// Gives two results: the returned list has an item for each test, asked or not, while never is
// overwritten with the names of the tests no session asked.
Json tests_used_json(const Report& rep, const Measures& ms, Json& never) {
  Json out = Json::array();
  never = Json::array();
  for (std::size_t t = 0; t < ms.test_use.size(); ++t) {
    Json item;
    item["index"] = t;
    output::put_text(item, "name", rep.tests[t]);
    item["sessions"] = ms.test_use[t];
    out.push_back(item);
    // An unasked test appears in both lists: with 0 sessions in out, and by name in never.
    if (!(ms.test_use[t] > 0.0)) never.push_back(output::text(rep.tests[t]));
  }
  return out;
}

Json sessions_json(const Measures& ms) {
  Json out = Json::array();
  for (const evaluation::Session& s : ms.sessions) {
    out.push_back({{"component", s.component},
                   {"run", s.run},
                   {"end", session::end_data_word(s.end)},
                   {"named", s.named},
                   {"tests", s.tests},
                   {"answers", s.answers},
                   {"cost", s.cost},
                   {"weight", s.weight}});
  }
  return out;
}

Json measures_json(const Report& rep, const Measures& ms) {
  Json j;
  j["sessions"] = ms.runs;
  j["sessions_branches"] = ms.branches;
  j["distinct_sessions"] = ms.distinct;
  j["exact_components"] = ms.exact_components;
  j["sampled_components"] = ms.sampled_components;
  j["detection_rate"] = ms.detection;
  put_rate(j, "isolation_rate", ms.correct);
  put_rate(j, "group_isolation_rate", ms.held);
  put_rate(j, "wrong_rate", ms.wrong);
  put_rate(j, "none_rate", ms.none);
  j["contradictions"] = ms.contradictions;
  j["endings"] = Json::object();
  for (const evaluation::End e : {evaluation::End::kNoTestLeft, evaluation::End::kSkippedOnly,
                                  evaluation::End::kImplausible, evaluation::End::kContradiction}) {
    const auto it = ms.endings.find(e);
    j["endings"][session::end_data_word(e)] = it == ms.endings.end() ? 0.0 : it->second;
  }
  j["tests"] = spread_json(ms.tests, ms.tests_p95, &ms.isolation_tests);
  j["cost"] = spread_json(ms.cost, ms.cost_p95, &ms.isolation_cost);
  j["conclusion_sizes"] = sizes_json(ms.group_sizes);
  j["suspects_left_sizes"] = sizes_json(ms.suspects_left);
  j["session_lengths"] = sizes_json(ms.lengths);
  j["components"] = components_json(rep, ms);
  Json never;
  j["tests_used"] = tests_used_json(rep, ms, never);
  j["tests_never_asked"] = never;
  j["confusion"] = ms.confusion;
  j["confusion_wrong"] = ms.confusion_wrong;
  j["no_conclusion"] = ms.none_column;
  j["sessions_played"] = sessions_json(ms);
  return j;
}

Json difference_json(const evaluation::Difference& d) {
  Json j;
  const std::pair<const char*, const Estimate*> figures[] = {
      {"group_isolation_rate", &d.held}, {"tests_mean", &d.tests}, {"cost_mean", &d.cost}};
  for (const auto& [key, e] : figures) {
    // z can be infinite or not a number, which JSON numbers cannot express, so it is written as
    // null then. "significant" still tests the raw z: an infinite z gives null with true, a NaN
    // gives null with false.
    const double z = evaluation::z_of(*e);
    j[key] = {{"difference", e->value},
              {"se", e->se},
              {"exact", e->exact},
              {"z", std::isfinite(z) ? Json(z) : Json(nullptr)},
              {"significant", std::fabs(z) >= evaluation::kSignificantZ}};
  }
  return j;
}

Json comparison_json(const Report& rep) {
  Json out = Json::array();
  for (std::size_t i = 0; i < rep.rules.size(); ++i) {
    const Measures& ms = rep.measures[i];
    Json r;
    r["rule"] = rep.rules[i];
    r["ratio_to_bound"] = rep.bounds.entropy_bits > 0 ? ms.tests.value / rep.bounds.entropy_bits : 0.0;
    const evaluation::Estimate least = over_least(rep, ms);
    r["ratio_to_least_tests"] = least.value;
    r["ratio_to_least_tests_se"] = least.se;
    if (rep.against[i] >= 0) {
      const std::size_t base = static_cast<std::size_t>(rep.against[i]);
      r["against"] = rep.rules[base];
      r["difference"] = difference_json(evaluation::difference(ms, rep.measures[base]));
    }
    const Json row = measures_json(rep, ms);
    for (auto it = row.begin(); it != row.end(); ++it) r[it.key()] = it.value();
    out.push_back(r);
  }
  return out;
}

}  // namespace

Json report_json(const Report& rep) {
  Json out = output::envelope();
  output::put_path(out, "model", rep.model_given, rep.model_absolute);
  if (!rep.costs_given.empty()) output::put_path(out, "costs", rep.costs_given, rep.costs_absolute);
  out["partial"] = rep.partial;
  out["sessions_done"] = rep.done;
  out["sessions_planned"] = rep.total;
  out["stop"] = rep.stop;
  out["runs"] = rep.runs;
  out["seed"] = rep.seed;
  out["confirm"] = rep.confirm;
  out["answers"] = rep.coin_answers ? "coin" : "model";
  out["components"] = Json::array();
  for (const std::string& c : rep.components) out["components"].push_back(output::text(c));
  out["tests"] = Json::array();
  for (const std::string& t : rep.tests) out["tests"].push_back(output::text(t));
  out["lower_bound_bits"] = rep.bounds.entropy_bits;
  out["bounds"] = {{"classes", rep.bounds.classes},
                   {"entropy_bits", rep.bounds.entropy_bits},
                   {"least_mean_tests", rep.bounds.least_tests},
                   {"least_mean_tests_at_stop", rep.bounds.fano_tests}};
  if (!rep.compare) {
    out["rule"] = rep.rules[0];
    out["measures"] = measures_json(rep, rep.measures[0]);
  } else {
    out["comparison"] = comparison_json(rep);
  }
  return out;
}

}  // namespace zor::frontend::evaluate_report
