// The user-interface language: process locale and the text domain "wzk"
// bound to the station's po/ or the installed catalogues.
#pragma once

#include <string>

// The installed locale of a language identifier ("de" ... "it", by its first
// two characters), or null for any other identifier.
const char* locale_of_language(const char* l);

// With l: LANG=l in the environment and the process locale of l (an unknown
// identifier is reported on standard error and leaves the locale as it is).
// Without: the environment's locale. Then binds the text domain to the
// catalogues of the station directory (see bind_catalogues).
void init_lang(const char* l, const std::string& station_dir = ".");

// The environment's locale and its catalogues, and nothing written: for the
// usage text, before a station is entered.
void use_language_of_environment(const std::string& station_dir = ".");
