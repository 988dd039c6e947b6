// The settings evaluate hands its workers, in process: what the parent
// writes comes back exactly, and every malformed handshake is refused as
// data with the usage code.
#include "frontend/commands/worker_settings.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/exit_codes.hpp"

namespace {

using namespace zor::frontend;

TEST(WorkerSettings, WhatTheParentWritesComesBackExactly) {
  worker::Settings sent{"/lib/libZ.so", "/m/model.csv", "/m/costs.csv", 0.1 + 0.2, 18446744073709551615ULL};
  const auto got = worker::from_args(worker::to_args(sent));
  ASSERT_TRUE(std::holds_alternative<worker::Settings>(got));
  const auto& s = std::get<worker::Settings>(got);
  EXPECT_EQ(s.library, sent.library);
  EXPECT_EQ(s.model, sent.model);
  EXPECT_EQ(s.costs, sent.costs);
  EXPECT_EQ(s.stop, sent.stop);  // bit for bit
  EXPECT_EQ(s.seed, sent.seed);
  // Without costs: none sent, none read; the defaults stand for nothing unsaid.
  const auto plain = worker::from_args({"--library", "L", "--model", "M"});
  ASSERT_TRUE(std::holds_alternative<worker::Settings>(plain));
  EXPECT_TRUE(std::get<worker::Settings>(plain).costs.empty());
  EXPECT_EQ(std::get<worker::Settings>(plain).stop, limits::kDefaultStop);
}

TEST(WorkerSettings, AMalformedHandshakeIsRefusedWithItsReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const std::vector<std::string> base{"--library", "L", "--model", "M"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const Case cases[] = {
      {with({"--stops", "0.9"}), "unknown key '--stops'"},
      {with({"--stop"}), "'--stop' has no value"},
      {with({"--model", "N"}), "'--model' given twice"},
      {with({"--stop", "1.0000001"}), "--stop takes a number from 0 to 1, not '1.0000001'"},
      {with({"--stop", "-0.1"}), "not '-0.1'"},
      {with({"--stop", "0.9x"}), "not '0.9x'"},
      {with({"--stop", ""}), "not ''"},
      {with({"--stop", "nan"}), "not 'nan'"},
      {with({"--seed", "-1"}), "--seed takes a whole number from 0, not '-1'"},
      {with({"--seed", "1e3"}), "not '1e3'"},
      {with({"--seed", "18446744073709551616"}), "not '18446744073709551616'"},
      {with({"--costs", ""}), "--costs takes a file's path"},
      {{"--library", "L"}, "'--model' is missing"},
      {{"--model", "M"}, "'--library' is missing"},
  };
  for (const Case& c : cases) {
    const auto got = worker::from_args(c.args);
    ASSERT_TRUE(std::holds_alternative<worker::Refusal>(got)) << c.reason;
    const auto& r = std::get<worker::Refusal>(got);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
  }
  // The edges themselves are taken.
  for (const char* stop : {"0", "1"}) {
    EXPECT_TRUE(std::holds_alternative<worker::Settings>(worker::from_args(with({"--stop", stop})))) << stop;
  }
  EXPECT_TRUE(std::holds_alternative<worker::Settings>(worker::from_args(with({"--seed", "18446744073709551615"}))));
}

}  // namespace
