#include "db_connection.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const mask = "****";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Where a password stands in a setting: [start, end).
struct text_span {
  std::size_t start, end;
};

// The value of every password keyword from `from` on: password=x,
// password = 'a b\'c'. A keyword begins the text or follows white space,
// "?" or "&"; its value ends at white space or "&" unless it is quoted.
std::vector<text_span> password_keyword_spans(const std::string& s, std::size_t from) {
  const std::string key = "password";
  const auto space = [&](std::size_t i) { return std::isspace(static_cast<unsigned char>(s[i])) != 0; };
  std::vector<text_span> spans;
  for (std::size_t at = s.find(key, from); at != std::string::npos; at = s.find(key, at + 1)) {
    if (at > 0 && !space(at - 1) && s[at - 1] != '?' && s[at - 1] != '&') continue;
    std::size_t i = at + key.size();
    while (i < s.size() && space(i)) ++i;
    if (i >= s.size() || s[i] != '=') continue;
    ++i;
    while (i < s.size() && space(i)) ++i;
    std::size_t end = i;
    if (end < s.size() && s[end] == '\'') {
      for (++end; end < s.size() && s[end] != '\''; ++end)
        if (s[end] == '\\') ++end;
      end = std::min(end + 1, s.size());
    } else {
      while (end < s.size() && !space(end) && s[end] != '&') ++end;
    }
    spans.push_back({i, end});
  }
  return spans;
}

// The password of a URI's user part: postgresql://user:password@host/...
// (the last "@" before the path or the query ends it).
std::optional<text_span> uri_password_span(const std::string& s) {
  const std::size_t scheme = s.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  const std::size_t authority = scheme + 3;
  std::size_t authority_end = s.find_first_of("/?", authority);
  if (authority_end == std::string::npos) authority_end = s.size();
  const std::size_t at = s.rfind('@', authority_end);
  if (at == std::string::npos || at < authority) return std::nullopt;
  const std::size_t colon = s.find(':', authority);
  if (colon == std::string::npos || colon > at) return std::nullopt;
  return text_span{colon + 1, at};
}

// Every place a password stands in a server setting, in ascending order.
std::vector<text_span> password_spans(const std::string& setting) {
  std::vector<text_span> spans;
  std::size_t keywords_from = 0;
  if (const std::optional<text_span> user = uri_password_span(setting)) {
    spans.push_back(*user);
    keywords_from = user->end;  // the password's own "?" or "password=" counts for nothing
  }
  for (const text_span& k : password_keyword_spans(setting, keywords_from)) spans.push_back(k);
  return spans;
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

}  // namespace

std::vector<std::string> database_setting_secrets(const std::string& setting) {
  if (!is_postgresql_setting(setting)) return {};
  std::vector<std::string> secrets;
  const auto add = [&](const std::string& secret) {
    if (secret.empty() || std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) return;
    secrets.push_back(secret);
  };
  for (const text_span& span : password_spans(setting)) {
    const std::string written = setting.substr(span.start, span.end - span.start);
    add(written);
    add(unquoted(written));
    add(percent_decoded(written));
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

bool is_postgresql_setting(const std::string& setting) {
  return starts_with(setting, "postgresql://") || starts_with(setting, "postgres://") ||
         starts_with(setting, "service=");
}

std::string masked_database_setting(const std::string& setting) {
  if (!is_postgresql_setting(setting)) return setting;
  std::string s = setting;
  const std::vector<text_span> spans = password_spans(setting);
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) s.replace(span->start, span->end - span->start, mask);
  return s;
}
