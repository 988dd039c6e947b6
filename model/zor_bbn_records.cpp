// Result records: the short and full texts of one component or one test.
#include <cmath>
#include <cstring>

#include "model/zor_bbn.hpp"

namespace zor::model {

int format_probability(char* buf, std::size_t size, double value) {
  // glibc writes "-nan" for some quiet NaNs and other libraries their own
  // spellings; the records use one text everywhere.
  if (std::isnan(value)) return std::snprintf(buf, size, "nan,");
  if (std::isinf(value)) return std::snprintf(buf, size, value > 0 ? "inf," : "-inf,");
  return std::snprintf(buf, size, "%.6f,", value);
}

namespace {

bool in_range(int index, int count) { return index >= 0 && index < count; }

// Appends text to the zero-terminated buf of size bytes, cutting what does not fit.
void append(char* buf, std::size_t size, const char* text) {
  const std::size_t used = std::strlen(buf);
  if (used + 1 >= size) return;
  std::snprintf(buf + used, size - used, "%s", text);
}

void append_probability(char* buf, std::size_t size, double value) {
  format_probability(tbuffer, sizeof tbuffer, value);
  append(buf, size, tbuffer);
}

const char* outcome_text(char symbol) {
  if (symbol == kFail) return "FAILED,";
  if (symbol == kPass) return "PASSED,";
  return "UNKNOWN,";
}

}  // namespace

int ZOR_get_components_prob(int index, char* buf, std::size_t size) {
  if (!in_range(index, _components_num) || index >= kMaxComponents) return kStatusInvalid;
  format_probability(buf, size, _components_prob[index]);
  return kStatusOk;
}

int ZOR_get_tests_prob(int index, char* buf, std::size_t size) {
  if (!in_range(index, _tests_num) || index >= kMaxTests) return kStatusInvalid;
  format_probability(buf, size, _tests_prob[index]);
  return kStatusOk;
}

int ZOR_get_components_all(int index, char* buf, std::size_t size) {
  if (!in_range(index, _components_num) || index >= kMaxComponents) return kStatusInvalid;
  // The slot is zero-terminated by every loader; the precision keeps the
  // read inside it all the same.
  std::snprintf(buf, size, "%.*s,", kNameSize - 1, _components_names[index]);
  append_probability(buf, size, _apriori[index]);
  append_probability(buf, size, _components_prob[index]);
  return kStatusOk;
}

int ZOR_get_tests_all(int index, char* buf, std::size_t size) {
  if (!in_range(index, _tests_num) || index >= kMaxTests) return kStatusInvalid;
  if (size > 0) buf[0] = '\0';
  std::snprintf(tbuffer, sizeof tbuffer, "%s", outcome_text(_evd_t_list[0][index]));
  append(buf, size, tbuffer);
  append_probability(buf, size, _tests_prob[index]);
  return kStatusOk;
}

}  // namespace zor::model
