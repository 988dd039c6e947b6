// The three-by-three example model (examples/example3x3.csv) as the tests
// write it: three components, three tests, every single fault possible.
// Plain portable C++, shared by the Linux and the Windows test builds.
#pragma once

namespace zor::test {

inline constexpr char kExampleModelText[] =
    "T1,T2,T3\n"
    "C1,6600,1000,10000,10000\n"
    "C2,6600,10000,5000,10000\n"
    "C3,6600,10000,5000,1000\n";

}  // namespace zor::test
