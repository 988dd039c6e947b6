// The call reference an integrator reads (docs/integrating.md, one block per
// call), its manual page zor_bbn(3) and its summary in the public header, held to the calls' own table of
// refusal texts and statuses: a text or a status changed in the code and not
// in all three fails here, as does a call without its block or comment.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "interface/messages.hpp"
#include "interface_cases.hpp"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The header's comments with their line breaks (" * " continuations) joined,
// so that a text broken across two comment lines reads as one.
std::string joined_comments(const std::string& header) {
  return std::regex_replace(header, std::regex(R"(\s*\n\s*\*(?!/)\s*)"), " ");
}

std::string escaped(const std::string& literal) {
  return std::regex_replace(literal, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A refusal's format as a pattern: its literal text, each conversion (%s, %d,
// %c) standing for any placeholder the documents write (PATH, I, N), and
// without the line end the call writes after it.
std::string pattern_of(const char* format, const char* any) {
  std::string text = format;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', from)) {
    out += escaped(text.substr(from, at - from)) + any;
    from = at + 2;
  }
  return out + escaped(text.substr(from));
}

TEST(CallReference, EveryRefusalStandsWithItsStatusInEachReference) {
  const std::string reference = read_file(ZOR_INTEGRATING_DOC);
  const std::string header = joined_comments(read_file(ZOR_PUBLIC_HEADER));
  const std::string manual = read_file(ZOR_CALLS_MANUAL);
  for (const zor::iface::RefusalText& r : zor::iface::kRefusals) {
    const std::string status = std::to_string(static_cast<int>(r.status));
    std::string text = r.format;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // integrating.md: `4,` `Invalid strategy (N).`
    const std::regex in_reference("`" + status + ",` `" + pattern_of(r.format, "[^`]*") + "`");
    EXPECT_TRUE(std::regex_search(reference, in_reference))
        << "docs/integrating.md lacks `" << status << ",` `" << text << "`";
    // the header: 4 "Invalid strategy (N)."
    const std::regex in_header(status + " \"" + pattern_of(r.format, "[^\"]*") + "\"");
    EXPECT_TRUE(std::regex_search(header, in_header))
        << "zor_bbn_library.h lacks " << status << " \"" << text << "\"";
    // zor_bbn(3): .IP "4, Invalid strategy (N)."
    const std::regex in_manual(".IP \"" + status + ", " + pattern_of(r.format, "[^\"]*") + "\"");
    EXPECT_TRUE(std::regex_search(manual, in_manual)) << "zor_bbn(3) lacks .IP \"" << status << ", " << text << "\"";
  }
}

TEST(CallReference, EveryCallHasItsBlockAndItsComment) {
  const std::string reference = read_file(ZOR_INTEGRATING_DOC);
  const std::string header = read_file(ZOR_PUBLIC_HEADER);
  const std::string manual = read_file(ZOR_CALLS_MANUAL);
  for (const char* call : zor::cases::call_names()) {
    const std::string name = call;
    EXPECT_NE(reference.find("\n### " + name + "\n"), std::string::npos) << name << " has no reference block";
    EXPECT_NE(manual.find("\n.SS " + name + "\n"), std::string::npos) << name << " has no entry in zor_bbn(3)";
    const std::string short_name = name.substr(std::string("ZOR_BBN_Library_").size());
    // The comment that ends right above the declaration names the call.
    const std::regex commented(R"(/\* )" + short_name + R"(: (?:[^*]|\*(?!/))*\*/\nZOR_EXPORT int ZOR_CALL )" + name +
                               R"(\(void\);)");
    EXPECT_TRUE(std::regex_search(header, commented)) << name << " has no comment in the header";
  }
}

}  // namespace
