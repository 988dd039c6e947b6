// The front end's limits and tables against the places that restate them:
// the library's capacities, the protocol's schemas and the Python package.
#include "frontend/limits.hpp"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frontend/views/serve.hpp"
#include "model/limits.hpp"

namespace {

namespace limits = zor::frontend::limits;
namespace serve = zor::frontend::serve;

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FrontendLimits, TheModelCapacitiesAreTheLibrarys) {
  EXPECT_EQ(limits::kMaxComponents, zor::kMaxComponents);
  EXPECT_EQ(limits::kMaxTests, zor::kMaxTests);
  EXPECT_EQ(limits::kMaxNameLength, static_cast<std::size_t>(zor::kNameSize - 1));
  EXPECT_EQ(limits::kMaxParameters, zor::kMaxParams);
  // A request naming every test of the largest model fits a line.
  EXPECT_GT(limits::kMaxRequestLine, static_cast<std::size_t>(zor::kMaxTests) * limits::kMaxNameLength);
}

std::vector<std::string> table_names() {
  std::vector<std::string> names;
  for (const serve::ErrorCodeText& e : serve::kErrorCodes) names.emplace_back(e.name);
  return names;
}

TEST(FrontendLimits, TheSchemasErrorCodesAreTheTables) {
  const nlohmann::json schema = nlohmann::json::parse(read_source("docs/protocol/error.response.json"));
  const std::vector<std::string> codes = schema.at("properties").at("error").at("properties").at("code").at("enum");
  EXPECT_EQ(codes, table_names());
}

TEST(FrontendLimits, ThePythonPackagesErrorKindsAreTheTables) {
  const std::string text = read_source("python/zor/_errors.py");
  const std::size_t start = text.find("_BY_CODE");
  ASSERT_NE(start, std::string::npos);
  const std::string table = text.substr(start, text.find('}', start) - start);
  std::vector<std::string> kinds;
  const std::regex key("\"([a-z-]+)\":");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), key); it != std::sregex_iterator(); ++it) {
    kinds.push_back((*it)[1].str());
  }
  EXPECT_EQ(kinds, table_names());
}

TEST(FrontendLimits, TheSchemasAndThePythonPackageDefaultToTheStopLevel) {
  const std::string stated = fmt::format("(default {})", limits::kDefaultStop);
  for (const char* file : {"docs/protocol/open.request.json", "docs/protocol/evaluate.request.json"}) {
    const nlohmann::json schema = nlohmann::json::parse(read_source(file));
    const std::string description = schema.at("properties").at("stop").at("description");
    EXPECT_NE(description.find(stated), std::string::npos) << file << ": " << description;
  }
  const std::string python = read_source("python/zor/__init__.py");
  const std::regex stop_default("stop: float = ([0-9.]+)");
  int seen = 0;
  for (auto it = std::sregex_iterator(python.begin(), python.end(), stop_default); it != std::sregex_iterator();
       ++it, ++seen) {
    EXPECT_DOUBLE_EQ(std::stod((*it)[1].str()), limits::kDefaultStop);
  }
  EXPECT_EQ(seen, 3);  // Session, evaluate and Session.evaluate
}

}  // namespace

TEST(FrontendLimits, ThePythonPackagesLongestWaitIsZors) {
  const std::string text = read_source("python/zor/_server.py");
  const std::regex most("\nMAX_WAIT = ([0-9]+)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, most));
  EXPECT_EQ(std::stol(m[1].str()), zor::frontend::limits::kMaxWaitSeconds);
}
