# Writes OUTPUT, the table behind ResourceSymbols(), from the id headers under SOURCE.

file(GLOB_RECURSE headers ${SOURCE}/*_ids.h)
set(rows "")
foreach(header ${headers})
  file(READ ${header} text)
  string(REGEX MATCHALL "ID[CDMIBR]_[A-Za-z0-9_]+ = [0-9]+" symbols "${text}")
  list(TRANSFORM symbols REPLACE "(.+) = (.+)" "    {\"\\1\", \\2},\n")
  string(APPEND rows ${symbols})
endforeach()
file(WRITE ${OUTPUT} "#include \"core/platform/ids/resource_symbols.h\"

std::span<const ResourceSymbol> ResourceSymbols() {
  static constexpr ResourceSymbol kSymbols[] = {
${rows}  };
  return kSymbols;
}
")
