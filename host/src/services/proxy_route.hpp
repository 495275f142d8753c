#pragma once
// Which proxy, if any, a transfer to one address goes through, by the usual
// environment variables (http_proxy, https_proxy, all_proxy, no_proxy). The
// transfer hands the answer to libcurl for each address of a redirect chain,
// so this decision and the connection curl makes are the same one.

#include <optional>
#include <string>
#include <string_view>

namespace sorbel::services {

// Reads one environment variable; tests give their own.
using environment_reader = std::optional<std::string> (*)(const char* name);

std::optional<std::string> process_environment(const char* name);

// The proxy for `scheme` ("http" or "https") and `host` (a name, or an
// address, IPv6 in brackets or not), or nothing for a direct connection.
// As curl reads them: http_proxy only in lower case (HTTP_PROXY can be set by
// a CGI request header), https_proxy or HTTPS_PROXY, then all_proxy or
// ALL_PROXY; no_proxy or NO_PROXY lists names (a name matches itself and its
// subdomains, a leading dot is the same), addresses, address ranges in CIDR
// form, or "*" for every host.
std::optional<std::string> proxy_for(std::string_view scheme, std::string_view host,
                                     environment_reader read = process_environment);

// Whether `host` is one of `list` (a no_proxy value).
bool no_proxy_matches(std::string_view list, std::string_view host);

}  // namespace sorbel::services
