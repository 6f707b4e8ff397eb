/*
 * Sets the process locale, then points gettext at the program's message catalogues. Both entry
 * points end with bind_catalogues and textdomain; init_lang can first map a short identifier to a
 * full locale name. Locale and text domain are process-wide, so translations made later follow the
 * last call.
 */
#include "lang.h"

#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue.h"
#include "i18n.h"

const char* locale_of_language(const char* l) {
  static const struct {
    const char* id;
    const char* locale;
  } languages[] = {{"de", "de_DE.UTF-8"}, {"en", "en_US.UTF-8"}, {"es", "es_ES.UTF-8"},
                   {"fr", "fr_FR.UTF-8"}, {"it", "it_IT.UTF-8"}};
  if (!l || std::strlen(l) < 2) return nullptr;
  // Two characters decide: "de_AT" also gives "de_DE.UTF-8".
  for (const auto& lang : languages)
    if (std::strncmp(l, lang.id, 2) == 0) return lang.locale;
  return nullptr;
}

void use_language_of_environment(const std::string& station_dir) {
  std::setlocale(LC_ALL, "");
  bind_catalogues(station_dir);
  textdomain(WZK_TEXT_DOMAIN);
}

void init_lang(const char* l, const std::string& station_dir) {
  if (l) {
    // At most 44 characters of the identifier, as the environment text
    // "LANG=..." had room for 49.
    // setenv copies the value: the environment must not point into a
    // buffer that ends with this function.
    const std::string value(l, strnlen(l, 44));
    setenv("LANG", value.c_str(), 1);
    std::printf("DEBUG: putenv(LANG=%s)\n", value.c_str());
    if (const char* name = locale_of_language(l)) {
      std::printf("DEBUG: init_lang map '%s' to '%s'\n", value.c_str(), name);
      // A failed setlocale returns null and leaves the previous locale in force.
      if (!std::setlocale(LC_ALL, name)) std::fprintf(stderr, "ERROR: locale '%s' is not installed\n", name);
    } else {
      std::fprintf(stderr, "ERROR: couldn't map '%s'\n", value.c_str());
    }
  } else {
    std::setlocale(LC_ALL, "");
  }
  bind_catalogues(station_dir);
  textdomain(WZK_TEXT_DOMAIN);
  std::printf("DEBUG: Anbauteile = %s\n", _("Anbauteile"));
  // Shows which decimal separator is in force: "3,14159" under a German locale, "3.14159" under an
  // English one.
  std::printf("DEBUG: pi = %g\n", 3.14159265359);
}
