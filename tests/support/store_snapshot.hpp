// A copy of the whole model store, for comparing bit for bit and for putting
// back: for the tests and fuzz targets that have the core objects compiled
// in. Plain C++ with no test framework.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "model/zor_bbn.hpp"

namespace zor::test {

struct StoreSnapshot {
  int components_num;
  int tests_num;
  int evd_num;
  char components_names[kMaxComponents][kNameSize];
  char tests_names[kMaxTests][kNameSize];
  double apriori[kMaxComponents];
  double ctm[kMaxComponents][kMaxTests];
  char evd_c_list[kMaxEvidenceRows][kMaxComponents];
  char evd_t_list[kMaxEvidenceRows][kMaxTests];
  double components_prob[kMaxComponents];
  double tests_prob[kMaxTests];

  // Copies the store into this snapshot.
  void take() {
    components_num = model::_components_num;
    tests_num = model::_tests_num;
    evd_num = model::_evd_num;
    std::memcpy(components_names, model::_components_names, sizeof components_names);
    std::memcpy(tests_names, model::_tests_names, sizeof tests_names);
    std::memcpy(apriori, model::_apriori, sizeof apriori);
    std::memcpy(ctm, model::_ctm, sizeof ctm);
    std::memcpy(evd_c_list, model::_evd_c_list, sizeof evd_c_list);
    std::memcpy(evd_t_list, model::_evd_t_list, sizeof evd_t_list);
    std::memcpy(components_prob, model::_components_prob, sizeof components_prob);
    std::memcpy(tests_prob, model::_tests_prob, sizeof tests_prob);
  }

  // The store now, on the heap (a snapshot is some hundred kilobytes).
  static std::unique_ptr<StoreSnapshot> of_store() {
    auto s = std::make_unique<StoreSnapshot>();
    s->take();
    return s;
  }

  // Puts this snapshot back into the store.
  void restore() const {
    model::_components_num = components_num;
    model::_tests_num = tests_num;
    model::_evd_num = evd_num;
    std::memcpy(model::_components_names, components_names, sizeof components_names);
    std::memcpy(model::_tests_names, tests_names, sizeof tests_names);
    std::memcpy(model::_apriori, apriori, sizeof apriori);
    std::memcpy(model::_ctm, ctm, sizeof ctm);
    std::memcpy(model::_evd_c_list, evd_c_list, sizeof evd_c_list);
    std::memcpy(model::_evd_t_list, evd_t_list, sizeof evd_t_list);
    std::memcpy(model::_components_prob, components_prob, sizeof components_prob);
    std::memcpy(model::_tests_prob, tests_prob, sizeof tests_prob);
  }

  [[nodiscard]] bool same_posteriors(const StoreSnapshot& o) const {
    return std::memcmp(components_prob, o.components_prob, sizeof components_prob) == 0 &&
           std::memcmp(tests_prob, o.tests_prob, sizeof tests_prob) == 0;
  }
  // Every evidence row and the row count.
  [[nodiscard]] bool same_evidence(const StoreSnapshot& o) const {
    return evd_num == o.evd_num && std::memcmp(evd_t_list, o.evd_t_list, sizeof evd_t_list) == 0 &&
           std::memcmp(evd_c_list, o.evd_c_list, sizeof evd_c_list) == 0;
  }
  // Evidence row 0 and both posterior arrays.
  [[nodiscard]] bool same_row0_and_posteriors(const StoreSnapshot& o) const {
    return std::memcmp(evd_t_list[0], o.evd_t_list[0], sizeof evd_t_list[0]) == 0 &&
           std::memcmp(evd_c_list[0], o.evd_c_list[0], sizeof evd_c_list[0]) == 0 && same_posteriors(o);
  }
};

// The parts in which two snapshots differ, or "" when they are equal.
inline std::string differences(const StoreSnapshot& a, const StoreSnapshot& b) {
  std::string out;
  const auto count = [&out](const char* name, int x, int y) {
    if (x != y) out += std::string(name) + "(" + std::to_string(x) + " vs " + std::to_string(y) + ") ";
  };
  const auto field = [&out](const char* name, const void* x, const void* y, std::size_t size) {
    if (std::memcmp(x, y, size) != 0) out += std::string(name) + " ";
  };
  count("components", a.components_num, b.components_num);
  count("tests", a.tests_num, b.tests_num);
  count("evd_num", a.evd_num, b.evd_num);
  field("components_names", a.components_names, b.components_names, sizeof a.components_names);
  field("tests_names", a.tests_names, b.tests_names, sizeof a.tests_names);
  field("apriori", a.apriori, b.apriori, sizeof a.apriori);
  field("ctm", a.ctm, b.ctm, sizeof a.ctm);
  field("evd_c_list", a.evd_c_list, b.evd_c_list, sizeof a.evd_c_list);
  field("evd_t_list", a.evd_t_list, b.evd_t_list, sizeof a.evd_t_list);
  field("components_prob", a.components_prob, b.components_prob, sizeof a.components_prob);
  field("tests_prob", a.tests_prob, b.tests_prob, sizeof a.tests_prob);
  return out;
}

}  // namespace zor::test
