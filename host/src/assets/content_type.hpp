#pragma once

#include <string_view>

namespace sorbel::assets {

// The type of a served file: by the content's signature, else by the requested
// path's extension; an ".svg" path goes by extension since SVG has no signature.
std::string_view content_type(std::string_view requested_path, std::string_view content);

// The type a file's well-known signature names, or "" when none matches.
std::string_view type_from_signature(std::string_view content);

// The type of a path's extension; "text/html" for any other extension or none.
std::string_view type_from_extension(std::string_view path);

}  // namespace sorbel::assets
