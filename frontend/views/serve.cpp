// The answers of zor serve (see serve.hpp).
#include "views/serve.hpp"

#include "views/session_record.hpp"

namespace zor::frontend::serve {
namespace {

using views::decision_json;
using views::test_name;

// The tests put aside and not answered since.
Json skipped_json(const StateView& v) {
  Json out = Json::array();
  for (const session::Step& s : v.path.live()) {
    if (s.kind == session::Kind::kTest && s.answer == session::Answer::kSkipped) out.push_back(output::text(test_name(v.decision.test_names, s.test)));
  }
  return out;
}

}  // namespace

const char* error_name(ErrorCode code) {
  // A value that is not in kErrorCodes falls out of the loop and is reported as "unknown".
  for (const ErrorCodeText& e : kErrorCodes) {
    if (e.code == code) return e.name;
  }
  return "unknown";
}

Json result_response(const Json& id, Json result) {
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  return {{"id", id}, {"result", std::move(result)}};
}

Json error_response(const Json& id, ErrorCode code, const std::string& message) {
  Json error{{"code", error_name(code)}};
  output::put_text(error, "message", message);
  return {{"id", id}, {"error", std::move(error)}};
}

Json busy_response(const Json& id, const std::string& message, long long waited) {
  Json response = error_response(id, ErrorCode::kBusy, message);
  response["error"]["waited"] = waited;
  return response;
}

Json progress_response(const Json& id, Json progress) {
  return {{"id", id}, {"progress", std::move(progress)}};
}

Json version_result(const std::string& library) {
  // The JSON type keeps insertion order, so starting from the envelope puts its fields first.
  Json out = output::envelope();
  out["protocol"] = kProtocolVersion;
  output::put_text(out, "library", library);
  return out;
}

Json state_json(const StateView& v) {
  Json out = decision_json(v.decision);
  out["protocol"] = kProtocolVersion;
  out["stop"] = v.stop;
  out["rule"] = v.rule;
  out["skipped"] = skipped_json(v);
  out["path"] = record::path_json(v.decision.test_names, v.path, v.costs, false, v.components, v.repair);
  out["cost"] = v.path.cost(v.costs);
  if (v.repair) {
    const session::Tally t = session::tally(v.path, *v.repair);
    out["cost"] = t.total;
    out["tally"] = record::tally_json(t);
    out["repair_end"] = v.end ? Json(session::end_data_word(*v.end)) : Json(nullptr);
    if (!out.contains("action")) out["action"] = nullptr;
  }
  if (v.withdrawn) {
    std::vector<std::string> names;
    for (const ComponentState& c : v.decision.comps) names.push_back(c.name);
    output::put_text(out, "withdrawn", views::withdrawn_text(names, v.decision.test_names, *v.withdrawn));
  }
  return out;
}

std::string line(const Json& object) {
  // An indent of -1 selects the compact form, and line breaks inside strings are escaped, so the
  // object cannot spread over two lines.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string result_line(const Json& id, const std::string& result) {
  return "{\"id\":" + line(id) + ",\"result\":" + result + "}";
}

}  // namespace zor::frontend::serve
