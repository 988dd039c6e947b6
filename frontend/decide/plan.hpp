// The policy as a troubleshooting tree for print and review (zor plan): the
// states a repair goes through, from the start, each with the action the
// policy takes there. Pure: the fault distributions come from the model's
// matrix (repair.hpp's posterior: every component equally likely a priori,
// as the library assumes, and Bayes' rule on the outcomes), since a tree is
// read as the policy's exact behaviour and the repair rule's comparisons of
// costs need exact values, not the library's estimate and its noise.
//
// The tree is walked breadth first. Paths that meet in one situation (the
// same tests run, the same components replaced and the same fault
// distribution, whatever the answers) are one node, the later branch saying
// "as node N": the policies decide on the situation alone. (Answers alone
// never meet: two paths part at a test with different outcomes, and the
// outcome stays.) Every path to a situation takes the same number of
// steps, so all of a node's parents come before it.
// A node's share of repairs is the probability of reaching it along the
// printed paths. A branch that a share below `hide` of the repairs would
// take (and whose state has no node yet) is hidden and summarised, as are
// the branches past the caps on nodes and depth; the summaries say how many
// branches and what share of the repairs continue there. The expected cost
// of the printed part is the cost of the actions in the printed nodes
// weighted by their shares; beside it stands the whole policy's expected
// cost, over its full tree when that holds at most kMaxPlanStates states,
// else estimated from kPlanSessions repairs drawn from the model (the fault
// from the node's distribution, each outcome from its entry; a fixed seed,
// so the plan prints alike every time) with its standard error. Each node's
// cost to go is worked out the same way (kNodeSessions repairs from it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "decide/repair.hpp"

namespace zor::frontend::plan {

// Branches reached by fewer than this share of repairs are hidden by default.
inline constexpr double kHideShare = 0.01;
// Default caps on the printed tree.
inline constexpr std::size_t kDefaultMaxNodes = 40;
inline constexpr int kDefaultMaxDepth = 12;
// The most states the whole policy's expected cost is worked out over
// exactly; beyond, it is estimated from drawn repairs.
inline constexpr std::size_t kMaxPlanStates = 200000;
inline constexpr int kPlanSessions = 4000;
inline constexpr int kNodeSessions = 400;
inline constexpr std::uint64_t kPlanSeed = 1;
// Leading suspects shown at each node.
inline constexpr std::size_t kSuspectsShown = 3;

struct Limits {
  double hide = kHideShare;
  std::size_t max_nodes = kDefaultMaxNodes;
  int max_depth = kDefaultMaxDepth;
};

enum class To : char {
  kNode,    // a node of its own, first reached here
  kSame,    // the node already made for the state: "as node N"
  kEnd,     // a replacement followed by a passing check
  kHidden,  // below the hide share
  kCut,     // past the node or depth cap
};

struct Branch {
  bool passed = false;   // a test's outcome; for a replacement: fixed
  double probability = 0.0;  // given the node
  To to = To::kNode;
  int node = -1;         // kNode, kSame: the node's index
};

// An expected cost, exact (error 0, sessions 0) or the mean over drawn
// repairs with its standard error.
struct Estimate {
  double value = 0.0;
  double error = 0.0;
  int sessions = 0;
};

struct Suspect {
  int component = 0;
  double fault = 0.0;
};

struct Node {
  int depth = 0;
  repair::Action action;  // kind and index; values as the rule filled them
  double cost = 0.0;      // the action's cost (a replacement with its check)
  double share = 0.0;     // of all repairs, along the printed paths
  Estimate to_go;         // the policy's expected cost from here
  std::vector<Suspect> suspects;  // the leading ones, highest first
  // A replacement: the other suspects that no test left tells from the one
  // replaced (equal fault probability, equal entries on every open test).
  std::vector<int> alike;
  std::vector<Branch> branches;   // a test: pass, fail; a replacement: fixed, not fixed
};

struct Summary {
  int branches = 0;
  double share = 0.0;
};

struct Plan {
  std::vector<Node> nodes;  // node 0 is the start
  Summary hidden;
  Summary cut;
  Estimate expected_cost;               // the whole policy's
  double printed_cost = 0.0;            // the printed part's
  double ended = 0.0;                   // share of repairs that end in the printed part
};

Plan build(const repair::Matrix& matrix, const repair::Costs& costs, const repair::Policy& policy,
           const Limits& limits);

}  // namespace zor::frontend::plan
