// The rules for fitting and colouring zor's output, from the facts the host
// gives (the terminal's columns, whether standard output is a terminal, the
// environment): pure functions that both the views and drive/console use.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace zor::frontend::terminal {

// ---- Width ----

// Columns when neither COLUMNS nor the terminal tells.
inline constexpr std::size_t kDefaultWidth = 80;
// Narrowest width honoured; a smaller COLUMNS or terminal counts as this.
inline constexpr std::size_t kMinWidth = 20;

// The width to lay out in: COLUMNS when it holds a positive whole number,
// else the terminal's columns, else kDefaultWidth; never below kMinWidth.
// columns_env is COLUMNS (nullptr when unset), terminal_columns the host's
// answer (0 when not a terminal).
inline std::size_t width_from(const char* columns_env, std::size_t terminal_columns) {
  std::size_t width = 0;
  if (columns_env != nullptr && *columns_env != '\0') {
    char* end = nullptr;
    const long v = std::strtol(columns_env, &end, 10);
    if (*end == '\0' && v > 0) width = static_cast<std::size_t>(v);
  }
  if (width == 0) width = terminal_columns;
  if (width == 0) width = kDefaultWidth;
  return width < kMinWidth ? kMinWidth : width;
}

// ---- Colour ----

enum class ColorMode { kAuto, kAlways, kNever };

// "auto", "always", "never"; nullopt for anything else.
inline std::optional<ColorMode> parse_color_mode(std::string_view text) {
  if (text == "auto") return ColorMode::kAuto;
  if (text == "always") return ColorMode::kAlways;
  if (text == "never") return ColorMode::kNever;
  return std::nullopt;
}

// always: colour; never: none; auto: only on a terminal, and neither when
// NO_COLOR is set to a non-empty value nor when TERM is "dumb". The
// environment values are nullptr when unset.
inline bool colour_from(ColorMode mode, bool stdout_terminal, const char* no_color, const char* term) {
  switch (mode) {
    case ColorMode::kAlways: return true;
    case ColorMode::kNever: return false;
    case ColorMode::kAuto: break;
  }
  if (!stdout_terminal) return false;
  if (no_color != nullptr && *no_color != '\0') return false;
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace zor::frontend::terminal
