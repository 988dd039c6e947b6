// A repair policy played against the model (zor evaluate --repair-costs):
// the expected total cost of a repair (its tests, replacements and the check
// after each), the replacements and tests per repair and the share whose
// first replacement was the faulty part, each with its standard error.
// Pure: the model's matrix is the truth and the posteriors are worked out
// from it (every component equally likely a priori, as the library's
// estimate assumes), as zor plan does; no library, no file.
//
// Exact where the policy's whole tree is small: every fault and every
// answer with its probability, the figures exact (standard error 0). The
// tree is walked once for all faults at a time: at each node w(c) is the
// prior times the likelihood of the answers so far under fault c, with
// w(c) = 0 once c was replaced; the posterior the policy decides on is w
// scaled to sum 1, a test splits w by its entries, and a replacement of k
// ends the repairs with fault k (weight w(k)) and goes on with w(k) = 0.
//
// Drawn where it is not: runs repairs per component, each with its own
// draws (decide/random.hpp, session_seed), a test passing when its draw is
// below the faulty component's entry. Every policy compared plays the same
// draws, so their difference is paired: the ratio of two mean costs has the
// standard error of the mean of cost_p - ratio x cost_first over the
// repairs, divided by the first's mean (the delta method).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decide/repair.hpp"

namespace zor::frontend::repair_play {

struct Figure {
  double value = 0.0;
  double se = 0.0;  // 0 when exact
};

struct Figures {
  Figure cost;          // tests + replacements + checks, per repair
  Figure replacements;  // per repair
  Figure first_right;   // share of repairs whose first replacement was the fault
  Figure tests;         // per repair
  std::size_t repairs = 0;  // drawn repairs; 0: exact over the whole tree
  // Against the first policy compared: mean cost / first's mean - 1, paired.
  std::optional<Figure> vs_first;
};

// The policy's figures over its whole tree, or nullopt when the tree holds
// more than max_nodes nodes.
std::optional<Figures> exact_figures(const repair::Matrix& matrix, const repair::Costs& costs,
                                     const repair::Policy& policy, std::size_t max_nodes);

// The policies' figures on runs drawn repairs per component, the same draws
// for every policy; vs_first filled for all but the first.
std::vector<Figures> drawn_figures(const repair::Matrix& matrix, const repair::Costs& costs,
                                   const std::vector<repair::Policy>& policies, int runs, std::uint64_t seed);

// vs_first of exact figures: the plain ratio, with no error.
void compare_exact(std::vector<Figures>& figures);

}  // namespace zor::frontend::repair_play
