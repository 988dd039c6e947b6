// Loading a page in a real browser for the tests: headless Chromium renders
// an HTML file and hands back the document as it stands after rendering.
// The browser is found as ZOR_CHROMIUM (set by CMake when it finds one) or
// as chromium on PATH; tests skip when there is none.
#pragma once

#include <string>

namespace zor::test {

// The browser's path, empty when none is installed.
std::string chromium_path();

// Renders the file at path (no network, a fresh profile) and returns the
// document after rendering (--dump-dom), empty when the browser failed.
std::string rendered_dom(const std::string& path);

}  // namespace zor::test
