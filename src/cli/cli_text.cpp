/*
 * Looks up a text, falls back to its English id when the translation's conversions differ, and
 * fills in the arguments. The domain has to be bound first for the station's catalogues to be
 * used.
 */
#include "cli_text.h"

#include "catalogue.h"
#include "i18n.h"

namespace cli {

std::string substituted(const char* format, std::initializer_list<std::string> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      if (next != arguments.end()) out += *next++;
      ++p;
    } else {
      // A '%' before any other character, or at the end, is copied as it stands.
      out += *p;
    }
  }
  return out;
}

std::string translated_text(const char* msgid, std::initializer_list<std::string> arguments) {
  const char* translated = C_(msgid);
  if (format_conversions(translated) != format_conversions(msgid)) translated = msgid;
  return substituted(translated, arguments);
}

void bind_cli_catalogues(const std::string& station_dir) {
  bindtextdomain(WZK_CLI_TEXT_DOMAIN, catalogue_dir(station_dir).c_str());
  bind_textdomain_codeset(WZK_CLI_TEXT_DOMAIN, "UTF-8");
}

}  // namespace cli
