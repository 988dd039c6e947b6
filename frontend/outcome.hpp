// A test's outcome as the library's evidence calls and zor's files give it.
#pragma once

namespace zor::frontend {

enum class Outcome : char { kUnknown = '-', kPassed = 'P', kFailed = 'F' };

}  // namespace zor::frontend
