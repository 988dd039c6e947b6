// A station's test instructions: what each test of the model is, as the
// technician needs it at the prompt and the report keeps it. A CSV file,
// one test a line:
//
//   test,description,procedure,limits,reference
//   T1,Supply rail at J3,"Probe J3 pin 2 to ground, unit powered",4.75 V to 5.25 V,TM-114 4.2
//
// The test by its name or "#N" (as results files name it); the description
// is required, the procedure, limits and reference may be left empty or
// out. A field in double quotes may hold commas, and "" for a quote. The
// header is optional; blank lines and lines starting with '#' (other than
// "#N,") are skipped; a UTF-8 byte-order mark is skipped. A line zor cannot
// read, a test the model lacks or a test given twice is refused as
// "FILE:LINE: reason"; a test with no line has no instruction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/model_file.hpp"

namespace zor::frontend {

struct Instruction {
  std::string description;
  std::string procedure;  // empty: none given
  std::string limits;
  std::string reference;
};

// Per test of the model, its instruction or nullopt.
using Instructions = std::vector<std::optional<Instruction>>;

// The file's instructions, read from its text; file is the path as the user
// gave it, for the messages. A Failure (kExitUsage) on a refused line.
Instructions parse_instructions(const std::string& text, const std::string& file,
                                const std::vector<std::string>& test_names);

// zor check's reading: every refused line ("instructions", blocking
// nothing), and one "instructions-missing" finding naming the tests with
// no instruction. The findings carry file (the path as typed) and the line.
std::vector<Finding> check_instructions(const std::string& text, const std::string& file,
                                        const std::vector<std::string>& test_names);

// The instructions file found beside a model by name: "MODEL.tests.csv"
// for "MODEL.csv" (or for a model without ".csv", its name + ".tests.csv").
std::string instructions_beside(const std::string& model);

}  // namespace zor::frontend
