// views/: what zor shows, as text, JSON and HTML, each shape of answer built
// by one builder from one value (decision.hpp: the decision state; check.hpp;
// session_record.hpp: the session's log and page; tables.hpp: the pieces of
// the text tables). Views take what the library answered and what the rules
// decided; they never call the library, read a file or ask the host.
//
// Output conventions shared by every zor command: the terminal's width and
// cutting names to fit a table, the colour decision, a busy sign for slow
// steps, JSON that stays valid whatever bytes a model holds, and the fields
// every top-level JSON object carries. Pure text: no library calls, no model
// reading and no host calls (the terminal's own width, the colour decision
// for standard output and the busy sign are drive/console.hpp's).
//
// Typical use:
//
//   const std::size_t width = console::terminal_width();
//   fmt::print("{}\n", output::pad(output::ellipsize(name, 24), 24));
//
//   output::Json out = output::envelope();   // "zor_version", "schema"
//   output::put_path(out, "model", given, absolute);
//   output::put_text(item, "name", name);    // adds "name_bytes" if needed
//   std::cout << output::dump(out) << '\n';
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "terminal.hpp"
#include "text.hpp"

namespace zor::frontend::output {

// ---- Version ----

// zor's own version, from the project's version in CMake.
const char* version();

// ---- Width and cutting names ----

// The width rules (terminal.hpp).
using terminal::kDefaultWidth;
using terminal::kMinWidth;
using terminal::width_from;

// Columns a text takes: one per UTF-8 character, and one per byte that is
// not part of a valid UTF-8 sequence (a terminal shows one sign for it).
std::size_t display_width(std::string_view text);
// The text itself when it takes at most width columns; else its first
// characters and "…" (U+2026), width columns in all. Cuts only between
// characters, never inside a UTF-8 sequence. For tables only: JSON and
// check always carry names whole.
std::string ellipsize(std::string_view text, std::size_t width);
// The text followed by blanks up to width columns (as display_width counts).
std::string pad(std::string_view text, std::size_t width);

// "1 component", "3 components" (text.hpp).
using frontend::count;

// ---- Colour ----

// The colour rules (terminal.hpp).
using terminal::ColorMode;
using terminal::colour_from;
using terminal::parse_color_mode;

// ---- JSON ----

using Json = nlohmann::ordered_json;

// Number of the JSON shapes in docs/zor.md; raised when a field changes
// meaning or goes away (new fields do not raise it).
inline constexpr int kJsonSchema = 1;

// Whether text is valid UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_utf8(std::string_view text);
// text with each byte that is not part of a valid UTF-8 sequence replaced by
// U+FFFD; valid text comes back unchanged.
std::string to_utf8(std::string_view text);
// The bytes of text as printable ASCII: printable ASCII bytes stay (a
// backslash doubled), every other byte becomes \xHH with two lower-case hex
// digits. "R\xb5 1" stands for the three bytes R, 0xB5, ' ', '1'.
std::string escape_bytes(std::string_view text);
// text for an HTML page: valid UTF-8 (replacement as to_utf8) with & < > "
// written as entities, and ' as &#39; too with Apostrophe::kEscaped.
enum class Apostrophe { kKept, kEscaped };
std::string html_text(std::string_view text, Apostrophe apostrophe);

// obj[key] = text as valid UTF-8; when text is not UTF-8, also
// obj[key + "_bytes"] = escape_bytes(text), so the exact bytes survive.
void put_text(Json& obj, const std::string& key, std::string_view text);
// A JSON string for an array element: valid UTF-8 (replacement as to_utf8).
Json text(std::string_view text);
// obj[key] = the path as the user gave it, obj[key + "_absolute"] = the
// absolute path zor used, both through put_text.
void put_path(Json& obj, const std::string& key, std::string_view given,
              std::string_view absolute);

// A top-level object's first fields: {"zor_version": version(), "schema":
// kJsonSchema}.
Json envelope();
// The document as printed: two-space indent; any string that still holds
// invalid UTF-8 gets U+FFFD, so the output is always valid JSON.
std::string dump(const Json& doc);

}  // namespace zor::frontend::output
