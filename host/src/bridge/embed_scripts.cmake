# Writes the page scripts into a C++ source as raw string literals.
# Inputs: OUTPUT (the .cpp to write) and SCRIPTS (the .js files, in order).
set(body "")
foreach(script IN LISTS SCRIPTS)
  file(READ "${script}" source)
  get_filename_component(name "${script}" NAME)
  string(APPEND body "  {\"${name}\", R\"sorbeljs(${source})sorbeljs\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "#include \"bridge/page_scripts.hpp\"\n\nnamespace sorbel::bridge {\n\nconst std::vector<embedded_script> embedded_page_scripts = {\n${body}};\n\n}  // namespace sorbel::bridge\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
