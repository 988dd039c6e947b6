// The sentences and the chart of a session's report, built in process: an
// ending beside the stop level, the groups the screen named step by step,
// the step labels under the chart at any number of steps, and a test's
// instruction as the prompt and the JSON show it.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/views/decision.hpp"
#include "frontend/views/instructions.hpp"
#include "frontend/views/session_record.hpp"

namespace {

using namespace zor::frontend;

// No test left, C leading with `lead`, B and A behind.
rules::Decision no_test_left(double lead, bool plausible) {
  rules::Decision d;
  d.verdict = rules::Verdict::kNoTestLeft;
  d.plausible = plausible;
  d.ranking = {{2, 1, false, 0, lead}, {1, 2, false, 1, 0.9995 - lead}, {0, 3, false, 2, 0.0005}};
  d.conclusion.members = {2, 1, 0};
  d.conclusion.fault = 1.0;
  return d;
}

TEST(StationSentences, AnEndingAtTheStopLevelSaysWhatBlocksItNeverNotReached) {
  const std::vector<std::string> comps{"A", "B", "C"};
  const std::vector<std::string> tests{"T1"};
  struct Case {
    double lead;
    bool plausible;
    const char* says;
  } cases[] = {
      {0.9690, true, "C reaches the stop level 0.9500 in the estimate, but the rules conclude only when it holds "
                     "with the sampling noise taken off (the estimate's lower bound), and it does not"},
      {0.9500, true, "C reaches the stop level 0.9500 in the estimate, but"},  // at the level is reaching it
      {0.9690, false, "C reaches the stop level 0.9500 in the estimate, but the outcomes are very unlikely"},
      {0.9499, true, "(stop level 0.9500 not reached)"},
  };
  for (const Case& c : cases) {
    const std::string text = views::conclusion_text(comps, tests, no_test_left(c.lead, c.plausible), 0.95);
    EXPECT_NE(text.find(c.says), std::string::npos) << c.lead << ": " << text;
    EXPECT_EQ(text.find("not reached") == std::string::npos, c.lead >= 0.95) << text;
  }
}

record::Report report_of(std::size_t steps) {
  record::Report r;
  r.model = "m.csv";
  r.components = {"A", "B", "C"};
  for (std::size_t s = 0; s < steps; ++s) {
    record::Snapshot snap;
    snap.label = "T" + std::to_string(s + 1) + " passed";
    snap.fault = {0.5, 0.3, 0.2};
    r.history.push_back(snap);
  }
  return r;
}

// The x of every step label under the chart.
std::vector<double> label_xs(const std::string& html) {
  std::vector<double> xs;
  const std::regex label("<text x=\"([0-9.]+)\" y=\"[0-9.]+\" font-size=\"11\" text-anchor=\"end\" transform=\"rotate\\(-30");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), label); it != std::sregex_iterator(); ++it) {
    xs.push_back(std::stod((*it)[1].str()));
  }
  return xs;
}

TEST(StationSentences, StepLabelsThinOutSoThatNoneOverlapsAndTheLastIsShown) {
  // Slanted by 30 degrees at font size 11, labels need 24 px between starts.
  for (const std::size_t steps : {2U, 12U, 31U, 100U, 400U}) {
    const std::string html = record::report_html(report_of(steps));
    const std::vector<double> xs = label_xs(html);
    ASSERT_GE(xs.size(), 2U) << steps;
    for (std::size_t k = 1; k < xs.size(); ++k) EXPECT_GE(xs[k] - xs[k - 1], 24.0 - 0.1) << steps << " steps, label " << k;
    const std::string last = "T" + std::to_string(steps) + " passed</text>";
    EXPECT_NE(html.find(last), std::string::npos) << steps;
    EXPECT_NE(html.find(">T1 passed</text>"), std::string::npos) << steps;
  }
  // Few steps keep every label.
  EXPECT_EQ(label_xs(record::report_html(report_of(12))).size(), 12U);
  EXPECT_LT(label_xs(record::report_html(report_of(31))).size(), 31U);
}

TEST(StationSentences, TheReportDrawsEachStepsGroupOverItsOwnStepsOnly) {
  record::Report r = report_of(5);
  r.history[1].group = {"A", "B"};
  r.history[2].group = {"A", "B"};
  r.history[4].group = {"B", "C"};
  r.groups = record::groups_of(r.history);
  ASSERT_EQ(r.groups.size(), 2U);
  EXPECT_EQ(r.groups[0].members, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.groups[0].steps, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(r.groups[1].steps, (std::vector<std::size_t>{4}));
  const std::string html = record::report_html(r);
  // A + B over two steps: one dashed polyline of two points; B + C at one step: a mark.
  const std::regex ab("<g class=\"group\" data-name=\"A \\+ B\"><polyline [^>]*points=\"[0-9.,]+ [0-9.,]+\"/></g>");
  EXPECT_TRUE(std::regex_search(html, ab)) << html;
  EXPECT_NE(html.find("<g class=\"group\" data-name=\"B + C\"><line "), std::string::npos);
  EXPECT_EQ(html.find("A + B + C"), std::string::npos);
}

TEST(StationSentences, AnInstructionShowsThePartsGivenOnlyWrappedToTheWidth) {
  const Instruction ins{"Supply rail at J3", "Probe J3 pin 2 to ground, unit powered", "", "TM-114 4.2"};
  EXPECT_EQ(views::instruction_text(ins, 0, 2),
            "  What: Supply rail at J3\n  How: Probe J3 pin 2 to ground, unit powered\n  See: TM-114 4.2\n");
  EXPECT_EQ(views::instruction_text(ins, 30, 2),
            "  What: Supply rail at J3\n  How: Probe J3 pin 2 to\n    ground, unit powered\n  See: TM-114 4.2\n");
  const output::Json j = views::instruction_json(ins);
  EXPECT_EQ(j["limits"], nullptr);
  EXPECT_EQ(j["reference"], "TM-114 4.2");
  EXPECT_EQ(views::instruction_json(Instructions{std::nullopt, ins}, 0), nullptr);
  EXPECT_EQ(views::instruction_json(Instructions{std::nullopt, ins}, 1)["description"], "Supply rail at J3");
  EXPECT_EQ(views::instruction_html(ins).find("Limits"), std::string::npos);
}

}  // namespace
