#include "db_connection.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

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

// The values of every password keyword in the setting, as written:
// password=x, password = 'a b\'c' (a keyword begins the setting or follows
// white space, "?" or "&").
std::vector<std::string> password_keyword_values(const std::string& s) {
  const std::string key = "password";
  std::vector<std::string> values;
  for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(s[at - 1])) && s[at - 1] != '?' && s[at - 1] != '&')
      continue;
    std::size_t i = at + key.size();
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size() || s[i] != '=') continue;
    ++i;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t end = i;
    if (end < s.size() && s[end] == '\'') {
      for (++end; end < s.size() && s[end] != '\''; ++end)
        if (s[end] == '\\') ++end;
      if (end < s.size()) ++end;
      end = std::min(end, s.size());
    } else {
      while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end])) && s[end] != '&') ++end;
    }
    values.push_back(s.substr(i, end - i));
  }
  return values;
}

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A quoted keyword value without its quotes and escapes.
std::string unquoted(const std::string& value) {
  if (value.empty() || value[0] != '\'') return value;
  std::string out;
  for (std::size_t i = 1; i < value.size() && value[i] != '\''; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

// The password of a URI's user part: between the first ":" after "://" and
// the last "@" before the query (over-reaching is harmless: more is masked).
std::string uri_user_password(const std::string& setting) {
  const std::size_t scheme = setting.find("://");
  if (scheme == std::string::npos) return "";
  const std::size_t authority = scheme + 3;
  const std::size_t query = setting.find('?', authority);
  const std::size_t at = setting.rfind('@', query == std::string::npos ? std::string::npos : query);
  if (at == std::string::npos || at < authority) return "";
  const std::size_t colon = setting.find(':', authority);
  if (colon == std::string::npos || colon > at) return "";
  return setting.substr(colon + 1, at - colon - 1);
}

}  // namespace

std::vector<std::string> database_setting_secrets(const std::string& setting) {
  if (!is_postgresql_setting(setting)) return {};
  std::vector<std::string> secrets;
  const auto add = [&](const std::string& secret) {
    if (secret.empty() || std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) return;
    secrets.push_back(secret);
  };
  const std::string in_uri = uri_user_password(setting);
  add(in_uri);
  add(percent_decoded(in_uri));
  for (const std::string& value : password_keyword_values(setting)) {
    add(value);
    add(unquoted(value));
    add(percent_decoded(value));
  }
  // The longest first: a password that holds another must go whole.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

std::string without_database_secrets(std::string text, const std::string& setting) {
  for (const std::string& secret : database_setting_secrets(setting))
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
      text.replace(at, secret.size(), mask);
  return text;
}

static std::string structurally_masked_setting(const std::string& setting);

bool is_postgresql_setting(const std::string& setting) {
  return starts_with(setting, "postgresql://") || starts_with(setting, "postgres://") ||
         starts_with(setting, "service=");
}

std::string masked_database_setting(const std::string& setting) {
  if (!is_postgresql_setting(setting)) return setting;
  // Whatever the structure below misses (a keyword written with spaces, a
  // URI libpq would refuse), no spelling of the password stays.
  return without_database_secrets(structurally_masked_setting(setting), setting);
}

static std::string structurally_masked_setting(const std::string& setting) {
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
