// The result texts of the calls' refusals, each beside the status it is
// written with: one table, so that a message or its status changes here
// alone. A format's arguments are named in its comment.
#pragma once

#include <cstddef>

#include "model/status.hpp"

namespace zor::iface {

enum class Refusal {
  kNoModel,            // the call needs a model
  kBadSize,            // getSize without a usable size
  kWrongParamCount,    // Init without exactly one parameter
  kTooManyParams,      // more parameters than a call takes
  kCannotOpenModel,    // path: the model file did not open or was refused
  kBadEvidence,        // index, letter: an addEvidences parameter
  kBadTestIndex,       // index: a removeEvidences parameter
  kBadStrategy,        // number: no such strategy
  kCannotOpenCallFile, // name: a call file did not open
  kCount
};

struct RefusalText {
  Refusal refusal;
  Status status;
  const char* format;
};

inline constexpr RefusalText kRefusals[] = {
    {Refusal::kNoModel, kStatusNoModel, "Invalid BBN size.\n"},
    {Refusal::kBadSize, kStatusInvalid, "Invalid value of current BBN size.\n"},
    {Refusal::kWrongParamCount, kStatusInvalid, "Wrong number of parameters\n"},
    {Refusal::kTooManyParams, kStatusInvalid, "Invalid number of parameters.\n"},
    {Refusal::kCannotOpenModel, kStatusFile, "Cannot open file %s\n"},
    {Refusal::kBadEvidence, kStatusInvalid, "Invalid test evidence: test %d, evidence %c\n"},
    {Refusal::kBadTestIndex, kStatusInvalid, "Invalid test evidence: test %d\n"},
    {Refusal::kBadStrategy, kStatusInvalid, "Invalid strategy (%d).\n"},
    {Refusal::kCannotOpenCallFile, kStatusFile, "Cannot open file: %s"},
};

constexpr bool refusals_in_order() {
  for (std::size_t i = 0; i < sizeof kRefusals / sizeof kRefusals[0]; ++i) {
    if (static_cast<std::size_t>(kRefusals[i].refusal) != i) return false;
  }
  return sizeof kRefusals / sizeof kRefusals[0] == static_cast<std::size_t>(Refusal::kCount);
}
static_assert(refusals_in_order(), "kRefusals holds each refusal once, in the order of the enumeration");

constexpr const RefusalText& text_of(Refusal r) { return kRefusals[static_cast<std::size_t>(r)]; }

}  // namespace zor::iface
