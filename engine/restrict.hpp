// ZOR_RESTRICT: promises the compiler that a pointer parameter is the only
// way its data is reached in the function, so inner loops over several
// arrays need not reload after every store. Empty where it is not known.
#pragma once

#if defined(_MSC_VER) || defined(__GNUC__) || defined(__clang__)
#define ZOR_RESTRICT __restrict
#else
#define ZOR_RESTRICT
#endif
