// Readable names for the cases of parameterised tests, so that ctest lists
// "patterns/tool_search_cases.finds_the_active_matches/3_serial_AB_100"
// instead of a byte dump of the case.
#pragma once

#include <cctype>
#include <string>

namespace test_support {

// The case's number and a description of it, in the letters, digits and
// underscores GoogleTest allows; the number keeps names of alike cases apart.
inline std::string case_name(std::size_t index, const std::string& description) {
  std::string name = std::to_string(index);
  if (!description.empty()) name += '_';
  const std::size_t prefix = name.size();
  for (unsigned char c : description) {
    if (std::isalnum(c)) name += static_cast<char>(c);
    else if (c == '*') name += "star";
    else if (c == '?') name += "any";
    else if (c == '-' && (name.back() == '_' || name.size() == prefix)) name += "minus";
    else if (name.back() != '_') name += '_';
  }
  return name;
}

}  // namespace test_support
