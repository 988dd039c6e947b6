// Status codes: what every operation of the model and the strategies
// returns, and what every exported call writes on its status line.
#pragma once

namespace zor {

enum Status : int {
  kStatusOk = 0,       // done
  kStatusNoModel = 1,  // the call needs a model and none is loaded
  kStatusInvalid = 4,  // a parameter, index or strategy number is out of range
  kStatusFile = 8,     // a file did not open or was refused, or the call failed inside
};

}  // namespace zor
