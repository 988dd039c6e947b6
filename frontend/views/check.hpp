// zor check's answer: every finding of the model checker with its line and
// field, in text and as JSON.
#pragma once

#include <string>

#include "files/model_file.hpp"
#include "views/output.hpp"

namespace zor::frontend::views {

struct CheckView {
  std::string model_given;  // the path as the user typed it
  std::string model;        // the absolute path zor used
  bool colour = false;
};

// The model cannot be read at all: line is the sentence main prints.
output::Json unreadable_json(const CheckView& v, const std::string& line);
output::Json check_json(const CheckView& v, const CheckReport& report);
std::string check_text(const CheckView& v, const CheckReport& report);

// A finding that is almost certainly a mistake in the file (a field the
// library reads otherwise than written, a repeated name), not a property of
// the model such as an ambiguity group.
bool likely_mistake(const Finding& f);
// Two lines for diagnose and session before their first step, naming the
// first likely mistakes and how many there are; empty when there is none.
std::string mistakes_text(const CheckView& v, const CheckReport& report);
// Every finding, as check_json lists them.
output::Json findings_json(const CheckReport& report);

}  // namespace zor::frontend::views
