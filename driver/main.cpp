// The test program: one pass through a model's life by the exported calls,
// against the call files already placed in the exchange directory, then one
// key press. Prints nothing of its own; a call whose output file cannot be
// opened reports on standard error.
#include "interface/zor_bbn_library.h"
#include "platform/platform.hpp"

int main() {
  ZOR_BBN_Library_Init();
  ZOR_BBN_Library_getSize();
  ZOR_BBN_Library_getComponents_All();
  ZOR_BBN_Library_getTests_All();
  ZOR_BBN_Library_addEvidences();
  ZOR_BBN_Library_getStrategies_All();
  ZOR_BBN_Library_getComponents_Fast();
  ZOR_BBN_Library_getTests_Fast();
  ZOR_BBN_Library_Finalize();
  zor::platform::_getch();
  return 0;
}
