// The SHA-256 digest of a file, so that a record names the exact model it
// was made with (the same text `sha256sum` prints).
#pragma once

#include <optional>
#include <string>

namespace zor::frontend {

// The digest of the bytes, 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string& bytes);
// The digest of the file's content; nullopt when it cannot be read.
std::optional<std::string> file_sha256(const std::string& path);

}  // namespace zor::frontend
