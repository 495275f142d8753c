#pragma once
// The scripts the host injects into the page, in order: the command bridge,
// the public interface object, the service scripts and the drag band.

#include <string>
#include <string_view>
#include <vector>

namespace sorbel::bridge {

struct page_script_values {
  std::string host_origin;
  std::string invocation_key;  // hex
  std::string binding;         // the web view's call function
};

std::vector<std::string> render_page_scripts(const page_script_values& values);

// The script sources as embedded, with their placeholders.
struct embedded_script {
  std::string_view name;
  std::string_view source;
};
extern const std::vector<embedded_script> embedded_page_scripts;

}  // namespace sorbel::bridge
