#include "db_connection.h"

namespace {

const char* const mask = "****";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Masks the value of every "password=" in [from, to): keyword values end at
// white space unless quoted, query parameters at "&".
std::string mask_password_keywords(std::string s, std::size_t from, char separator) {
  const std::string key = "password=";
  for (std::size_t at = s.find(key, from); at != std::string::npos; at = s.find(key, at + 1)) {
    if (at > from && s[at - 1] != separator && s[at - 1] != ' ' && s[at - 1] != '?' && s[at - 1] != '&') continue;
    const std::size_t value = at + key.size();
    std::size_t end = value;
    if (separator == ' ' && end < s.size() && s[end] == '\'') {
      for (++end; end < s.size() && s[end] != '\''; ++end)
        if (s[end] == '\\') ++end;
      if (end < s.size()) ++end;
    } else {
      while (end < s.size() && s[end] != separator && s[end] != ' ' && s[end] != '&') ++end;
    }
    s.replace(value, end - value, mask);
  }
  return s;
}

}  // namespace

bool is_postgresql_setting(const std::string& setting) {
  return starts_with(setting, "postgresql://") || starts_with(setting, "postgres://") ||
         starts_with(setting, "service=");
}

std::string masked_database_setting(const std::string& setting) {
  if (!is_postgresql_setting(setting)) return setting;
  if (starts_with(setting, "service=")) return mask_password_keywords(setting, 0, ' ');
  // postgresql://user:password@host/db?password=...
  const std::size_t authority = setting.find("://") + 3;
  std::size_t authority_end = setting.find_first_of("/?", authority);
  if (authority_end == std::string::npos) authority_end = setting.size();
  std::string s = setting;
  const std::size_t at = s.rfind('@', authority_end);
  if (at != std::string::npos && at >= authority) {
    const std::size_t colon = s.find(':', authority);
    if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, mask);
  }
  // The password is masked by now, so a "?" of its own no longer counts.
  const std::size_t query = s.find('?', authority);
  return query == std::string::npos ? s : mask_password_keywords(s, query, '&');
}
