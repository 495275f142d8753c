/*
 * Fills the host origin, the key and the binding name into each embedded page script and returns
 * the scripts in their embedded order.
 */
#include "bridge/page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace sorbel::bridge {
namespace {

// The value as the body of a JS string literal.
std::string js_text(const std::string& value) {
  auto quoted = nlohmann::json(value).dump(-1, ' ', true);
  return quoted.substr(1, quoted.size() - 2);
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a value that itself holds the placeholder is
  // not replaced again.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::vector<std::string> render_page_scripts(const page_script_values& values) {
  std::vector<std::string> out;
  for (const auto& script : embedded_page_scripts) {
    std::string source(script.source);
    replace_all(source, "@HOST_ORIGIN@", js_text(values.host_origin));
    replace_all(source, "@INVOCATION_KEY@", js_text(values.invocation_key));
    replace_all(source, "@BINDING@", js_text(values.binding));
    out.push_back(std::move(source));
  }
  return out;
}

}  // namespace sorbel::bridge
