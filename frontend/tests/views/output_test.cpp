// The output conventions in process: width, cutting names, colour, and JSON
// text for bytes that are not UTF-8.
#include "frontend/views/output.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace zor::frontend::output;

TEST(Output, WidthPrefersCOLUMNSThenTheTerminalThen80) {
  struct Case {
    const char* columns;
    std::size_t terminal;
    std::size_t width;
  };
  const Case cases[] = {
      {"132", 100, 132}, {nullptr, 100, 100}, {"", 100, 100},   {"wide", 100, 100},
      {"0", 0, 80},      {"-3", 0, 80},       {"120x", 0, 80},  {"5", 0, kMinWidth},
      {nullptr, 0, 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(width_from(c.columns, c.terminal), c.width)
        << "COLUMNS=" << (c.columns ? c.columns : "(unset)") << " terminal " << c.terminal;
  }
}

TEST(Output, EllipsisCutsBetweenCharactersToTheExactWidth) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string cut;
  };
  const Case cases[] = {
      {"C12", 5, "C12"},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd\xE2\x80\xA6"},
      {"Widerst\xC3\xA4nde", 9, "Widerst\xC3\xA4\xE2\x80\xA6"},  // the two-byte letter kept whole
      {"Widerst\xC3\xA4nde", 8, "Widerst\xE2\x80\xA6"},
      {"Widerst\xC3\xA4nde", 11, "Widerst\xC3\xA4nde"},  // 11 characters, 12 bytes: no cut
      {"R\xB5\xB5xyz", 4, "R\xB5\xB5\xE2\x80\xA6"},  // a stray byte is one column
      {"abc", 1, "\xE2\x80\xA6"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string got = ellipsize(c.text, c.width);
    EXPECT_EQ(got, c.cut) << c.text << " to " << c.width;
    EXPECT_LE(display_width(got), c.width) << c.text;
  }
  EXPECT_EQ(pad("\xC3\xA4x", 4), "\xC3\xA4x  ");
  EXPECT_EQ(pad("toolong", 3), "toolong");
}

TEST(Output, CountsReadAsEnglish) {
  EXPECT_EQ(count(1, "component"), "1 component");
  EXPECT_EQ(count(0, "component"), "0 components");
  EXPECT_EQ(count(2, "matrix entry", "matrix entries"), "2 matrix entries");
  EXPECT_EQ(count(1, "matrix entry", "matrix entries"), "1 matrix entry");
}

TEST(Output, ColourOnlyWhereEverySignalAllowsIt) {
  struct Case {
    ColorMode mode;
    bool terminal;
    const char* no_color;
    const char* term;
    bool colour;
  };
  const Case cases[] = {
      {ColorMode::kAuto, true, nullptr, "xterm", true},
      {ColorMode::kAuto, true, nullptr, nullptr, true},
      {ColorMode::kAuto, false, nullptr, "xterm", false},
      {ColorMode::kAuto, true, "1", "xterm", false},
      {ColorMode::kAuto, true, "", "xterm", true},  // set but empty: no effect
      {ColorMode::kAuto, true, nullptr, "dumb", false},
      {ColorMode::kAlways, false, "1", "dumb", true},
      {ColorMode::kNever, true, nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_from(c.mode, c.terminal, c.no_color, c.term), c.colour)
        << static_cast<int>(c.mode) << " terminal " << c.terminal << " NO_COLOR "
        << (c.no_color ? c.no_color : "(unset)") << " TERM " << (c.term ? c.term : "(unset)");
  }
  EXPECT_EQ(parse_color_mode("always"), ColorMode::kAlways);
  EXPECT_EQ(parse_color_mode("auto"), ColorMode::kAuto);
  EXPECT_EQ(parse_color_mode("never"), ColorMode::kNever);
  EXPECT_FALSE(parse_color_mode("yes"));
}

TEST(Output, Utf8ValidityFollowsTheEncodingRules) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string replaced;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\xA7", true, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\xA7"},
      {"T\xE4" "2", false, "T" + fffd + "2"},                   // Latin-1 byte
      {"\xC0\x80", false, fffd + fffd},                          // overlong zero
      {"\xE0\x80\xAF", false, fffd + fffd + fffd},               // overlong slash
      {"\xED\xA0\x80", false, fffd + fffd + fffd},               // a surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},    // past U+10FFFF
      {"ab\xE2\x82", false, "ab" + fffd + fffd},                 // cut short at the end
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},           // U+10FFFF itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_utf8(c.bytes), c.valid) << escape_bytes(c.bytes);
    EXPECT_EQ(to_utf8(c.bytes), c.replaced) << escape_bytes(c.bytes);
  }
  EXPECT_EQ(escape_bytes("R\xB5 1\\\n"), "R\\xb5 1\\\\\\x0a");
}

TEST(Output, HtmlTextWritesTheSpecialCharactersAsEntitiesInValidUtf8) {
  const std::string raw = "a&<b>\"c'\xB5";
  EXPECT_EQ(html_text(raw, Apostrophe::kKept), "a&amp;&lt;b&gt;&quot;c'\xEF\xBF\xBD");
  EXPECT_EQ(html_text(raw, Apostrophe::kEscaped), "a&amp;&lt;b&gt;&quot;c&#39;\xEF\xBF\xBD");
}

TEST(Output, JsonTextIsValidAndKeepsTheBytesBesideIt) {
  Json item;
  put_text(item, "name", "R\xB5 1");
  put_text(item, "other", "C\xC3\xA4");
  EXPECT_EQ(item["name"], "R\xEF\xBF\xBD 1");
  EXPECT_EQ(item["name_bytes"], "R\\xb5 1");
  EXPECT_EQ(item["other"], "C\xC3\xA4");
  EXPECT_FALSE(item.contains("other_bytes"));

  Json doc = envelope();
  put_path(doc, "model", "m\xE4.csv", "/w/m\xE4.csv");
  doc["raw"] = std::string("left \xFF as it came");  // a string no helper saw
  doc["list"] = Json::array({text("T\xE4")});
  const Json back = Json::parse(dump(doc));
  EXPECT_EQ(back["zor_version"], version());
  EXPECT_EQ(back["schema"], kJsonSchema);
  EXPECT_EQ(back["model"], "m\xEF\xBF\xBD.csv");
  EXPECT_EQ(back["model_bytes"], "m\\xe4.csv");
  EXPECT_EQ(back["model_absolute"], "/w/m\xEF\xBF\xBD.csv");
  EXPECT_EQ(back["raw"], "left \xEF\xBF\xBD as it came");
  EXPECT_EQ(back["list"][0], "T\xEF\xBF\xBD");
  EXPECT_EQ(dump(doc).find('\n', 0), 1U) << "indented";
}

}  // namespace
