// zor plan's tree in text, JSON and HTML (see plan.hpp).
#include "views/plan.hpp"

#include <fmt/format.h>

namespace zor::frontend::views {
namespace {

using plan::Branch;
using plan::Node;
using plan::To;
using repair::Kind;

// Columns of a test's or component's name in the text; JSON and the page
// carry names whole.
constexpr std::size_t kNameColumns = 20;
constexpr std::size_t kSuspectColumns = 12;

const char* policy_name(const PlanView& v) { return v.exact ? "the exact optimum" : "the repair rule"; }

std::string name_of(const std::vector<std::string>& names, int i, std::size_t columns) {
  return output::ellipsize(names.at(static_cast<std::size_t>(i)), columns);
}

std::string percent(double share) { return fmt::format("{:.1f} %", 100.0 * share); }

// "Run T05 (cost 3.4)", "Replace C12 (cost 40, then the check 7.8)".
std::string action_text(const PlanView& v, const Node& n, std::size_t columns) {
  if (n.action.kind == Kind::kTest) {
    return fmt::format("Run {} (cost {:g})", name_of(v.tests, n.action.index, columns), n.cost);
  }
  if (n.action.kind == Kind::kReplace) {
    return fmt::format("Replace {} (cost {:g}, then the check {:g})",
                       name_of(v.components, n.action.index, columns),
                       v.costs.replace[static_cast<std::size_t>(n.action.index)], v.costs.check);
  }
  return "Nothing left to suspect";
}

std::string outcome_word(const Node& n, const Branch& b) {
  if (n.action.kind == Kind::kTest) return b.passed ? "passes" : "fails";
  return b.passed ? "fixed" : "not fixed";
}

// "77.33" (exact), "77.3 (SE 0.5, from 4000 drawn repairs)".
std::string cost_text(const plan::Estimate& e) {
  if (e.sessions == 0) return fmt::format("{:.2f}", e.value);
  return fmt::format("{:.1f} (SE {:.1f}, {} drawn repairs)", e.value, e.error, e.sessions);
}

output::Json estimate_json(const plan::Estimate& e) {
  return {{"value", e.value}, {"standard_error", e.error}, {"drawn_repairs", e.sessions}};
}

std::string where_text(const Branch& b) {
  switch (b.to) {
    case To::kNode: return fmt::format("[{}]", b.node + 1);
    case To::kSame: return fmt::format("as [{}]", b.node + 1);
    case To::kEnd: return "end";
    case To::kHidden: return "hidden (rare)";
    case To::kCut: return "not printed (past the caps)";
  }
  return "";
}

const char* where_word(To to) {
  switch (to) {
    case To::kNode: return "node";
    case To::kSame: return "same_as";
    case To::kEnd: return "end";
    case To::kHidden: return "hidden";
    case To::kCut: return "cut";
  }
  return "";
}

std::string summary_line(const std::string& what, const plan::Summary& s) {
  return fmt::format("{}: {}, {} of repairs: go on with zor session", what, count(static_cast<std::size_t>(s.branches), "branch", "branches"),
                     percent(s.share));
}

// "C1 and C2 alike in every test left; C1 first: cheaper to replace" for a
// replacement whose component no test left tells from others.
std::string alike_text(const PlanView& v, const Node& n, std::size_t columns) {
  const auto k = static_cast<std::size_t>(n.action.index);
  std::string names = name_of(v.components, n.action.index, columns);
  bool cheapest = true;
  for (std::size_t i = 0; i < n.alike.size(); ++i) {
    names += (i + 1 == n.alike.size() ? " and " : ", ") + name_of(v.components, n.alike[i], columns);
    cheapest = cheapest && v.costs.replace[static_cast<std::size_t>(n.alike[i])] > v.costs.replace[k];
  }
  return fmt::format("     {}: no test left tells them apart; {}\n", names,
                     cheapest ? "this one first, the cheapest to replace" : "either may go first");
}

// The hidden and the cut branches, a line each when there are any.
std::string summaries(const PlanView& v, const plan::Plan& p) {
  std::string out;
  if (p.hidden.branches > 0) {
    out += summary_line(fmt::format("Hidden, each below {} of repairs", percent(v.limits.hide)), p.hidden) + "\n";
  }
  if (p.cut.branches > 0) {
    out += summary_line(fmt::format("Past the caps ({} nodes, depth {})", v.limits.max_nodes, v.limits.max_depth),
                        p.cut) +
           "\n";
  }
  return out;
}

std::string header_text(const PlanView& v, const plan::Plan& p) {
  std::string out = fmt::format("Plan by {} for {}: {}, {}\n", policy_name(v), v.model_given,
                                count(v.tests.size(), "test"), count(v.components.size(), "component"));
  out += fmt::format("The check after each replacement costs {:g}{}.\n", v.costs.check,
                     v.check_given ? "" : " (the median test cost)");
  out += fmt::format("Expected cost of the whole repair: {}\n", cost_text(p.expected_cost));
  out += fmt::format("Expected cost of the printed part: {:.2f}; {} of repairs end in it\n", p.printed_cost,
                     percent(p.ended));
  return out;
}

}  // namespace

std::string plan_text(const PlanView& v, const plan::Plan& p) {
  std::string out = header_text(v, p);
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    const Node& n = p.nodes[i];
    out += fmt::format("\n[{}] {}\n", i + 1, action_text(v, n, kNameColumns));
    out += fmt::format("     {} of repairs; cost to go {}\n", percent(n.share), cost_text(n.to_go));
    std::string suspects;
    for (const plan::Suspect& s : n.suspects) {
      suspects += fmt::format("{}{} {:.3f}", suspects.empty() ? "" : ", ",
                              name_of(v.components, s.component, kSuspectColumns), s.fault);
    }
    out += "     suspects " + suspects + "\n";
    if (!n.alike.empty()) out += alike_text(v, n, kSuspectColumns);
    for (const Branch& b : n.branches) {
      std::string line = fmt::format("     {} ({:.3f}): ", outcome_word(n, b), b.probability);
      if (n.action.kind == Kind::kReplace && !b.passed) {
        line += name_of(v.components, n.action.index, kNameColumns) + " known good, ";
      }
      out += line + where_text(b) + "\n";
    }
  }
  out += "\n";
  out += summaries(v, p);
  return out;
}

output::Json plan_json(const PlanView& v, const plan::Plan& p) {
  output::Json out = output::envelope();
  out["command"] = "plan";
  output::put_path(out, "model", v.model_given, v.model);
  out["policy"] = v.exact ? "exact" : "rule";
  out["check_cost"] = v.costs.check;
  out["check_cost_given"] = v.check_given;
  out["expected_cost"] = estimate_json(p.expected_cost);
  out["printed_cost"] = p.printed_cost;
  out["printed_ended_share"] = p.ended;
  out["limits"] = {{"hide", v.limits.hide}, {"max_nodes", v.limits.max_nodes}, {"max_depth", v.limits.max_depth}};
  output::Json nodes = output::Json::array();
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    const Node& n = p.nodes[i];
    output::Json node;
    node["node"] = i + 1;
    node["depth"] = n.depth;
    output::Json action;
    if (n.action.kind == Kind::kTest) {
      action["kind"] = "test";
      output::put_text(action, "test", v.tests[static_cast<std::size_t>(n.action.index)]);
      action["number"] = n.action.index + 1;
      action["cost"] = n.cost;
    } else if (n.action.kind == Kind::kReplace) {
      action["kind"] = "replace";
      output::put_text(action, "component", v.components[static_cast<std::size_t>(n.action.index)]);
      action["cost"] = v.costs.replace[static_cast<std::size_t>(n.action.index)];
      action["check_cost"] = v.costs.check;
    } else {
      action["kind"] = "none";
    }
    node["action"] = action;
    node["share"] = n.share;
    node["cost_to_go"] = estimate_json(n.to_go);
    output::Json suspects = output::Json::array();
    for (const plan::Suspect& s : n.suspects) {
      output::Json one;
      output::put_text(one, "component", v.components[static_cast<std::size_t>(s.component)]);
      one["fault"] = s.fault;
      suspects.push_back(one);
    }
    node["suspects"] = suspects;
    if (n.action.kind == Kind::kReplace) {
      output::Json alike = output::Json::array();
      for (const int k : n.alike) alike.push_back(output::text(v.components[static_cast<std::size_t>(k)]));
      node["alike"] = alike;
    }
    output::Json branches = output::Json::array();
    for (const Branch& b : n.branches) {
      output::Json br;
      br["outcome"] = n.action.kind == Kind::kTest ? (b.passed ? "passed" : "failed")
                                                   : (b.passed ? "fixed" : "not_fixed");
      br["probability"] = b.probability;
      br["to"] = where_word(b.to);
      if (b.to == To::kNode || b.to == To::kSame) br["node"] = b.node + 1;
      branches.push_back(br);
    }
    node["branches"] = branches;
    nodes.push_back(node);
  }
  out["nodes"] = nodes;
  out["hidden"] = {{"branches", p.hidden.branches}, {"share", p.hidden.share}};
  out["cut"] = {{"branches", p.cut.branches}, {"share", p.cut.share}};
  return out;
}

namespace {

std::string escape(std::string_view text) { return output::html_text(text, output::Apostrophe::kKept); }

// A node and, below it, the nodes first reached from it.
void node_html(const PlanView& v, const plan::Plan& p, std::size_t i, std::string& out) {
  const Node& n = p.nodes[i];
  out += fmt::format("<li><div class=\"node {}\" id=\"n{}\"><b>[{}]</b> {}<br><small>{} of repairs; "
                     "cost to go {}; suspects ",
                     n.action.kind == Kind::kTest ? "test" : "replace", i + 1, i + 1,
                     escape(action_text(v, n, std::string::npos)), escape(percent(n.share)),
                     escape(cost_text(n.to_go)));
  for (std::size_t s = 0; s < n.suspects.size(); ++s) {
    out += fmt::format("{}{} {:.3f}", s == 0 ? "" : ", ",
                       escape(v.components[static_cast<std::size_t>(n.suspects[s].component)]), n.suspects[s].fault);
  }
  if (!n.alike.empty()) out += "<br>" + escape(alike_text(v, n, std::string::npos));
  out += "</small></div><ul>";
  for (const Branch& b : n.branches) {
    out += fmt::format("<li><span class=\"branch\">{} ({:.3f})</span> ", escape(outcome_word(n, b)), b.probability);
    if (n.action.kind == Kind::kReplace && !b.passed) {
      out += escape(v.components[static_cast<std::size_t>(n.action.index)]) + " known good ";
    }
    if (b.to == To::kNode) {
      out += "<ul>";
      node_html(v, p, static_cast<std::size_t>(b.node), out);
      out += "</ul>";
    } else if (b.to == To::kSame) {
      out += fmt::format("<a href=\"#n{0}\">as [{0}]</a>", b.node + 1);
    } else {
      out += escape(where_text(b));
    }
    out += "</li>";
  }
  out += "</ul></li>";
}

}  // namespace

std::string plan_html(const PlanView& v, const plan::Plan& p) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>zor plan</title>\n"
      "<style>body{font-family:sans-serif;margin:2em}ul{list-style:none;padding-left:1.4em;"
      "border-left:1px solid #bbb}.node{border:1px solid #888;border-radius:4px;padding:.3em .5em;"
      "margin:.3em 0;display:inline-block}.replace{background:#fff4e0}.test{background:#eef4ff}"
      ".branch{font-weight:bold}</style></head><body>\n";
  out += "<h1>Plan by " + escape(policy_name(v)) + " for " + escape(v.model_given) + "</h1>\n<pre id=\"summary\">";
  out += escape(header_text(v, p));
  out += escape(summaries(v, p));
  out += "</pre>\n<ul id=\"tree\">";
  if (!p.nodes.empty()) node_html(v, p, 0, out);
  out += "</ul>\n</body></html>\n";
  return out;
}

}  // namespace zor::frontend::views
