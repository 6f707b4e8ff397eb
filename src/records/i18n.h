// Translation of user-visible texts: German source strings looked up in the
// text domain "wzk". Every subsystem includes this instead of calling gettext
// directly, so the domain is named in one place.
#pragma once
#include <libintl.h>

#include <algorithm>

#define WZK_TEXT_DOMAIN "wzk"
#define _(s) dgettext(WZK_TEXT_DOMAIN, s)
#define N_(s) s

// A message id that means two things in German gets a context for each, so
// that a language with two words can say both: P_("Messgerät", "Nominalwert [Nm]").
inline const char* context_gettext(const char* context_and_id, const char* id) {
  const char* translated = dgettext(WZK_TEXT_DOMAIN, context_and_id);
  return translated == context_and_id ? id : translated;
}
#define P_(context, s) context_gettext(context "\004" s, s)

#include <cstring>
#include <string>


// The conversions of a printf format, each from "%" to its conversion letter.
inline std::string format_conversions(const char* format) {
  std::string all;
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p, '%')) {
    const std::size_t n = std::strcspn(p + 1, "diouxXeEfFgGaAcsp%") + 2;
    all.append(p, std::min(n, std::strlen(p)));
    all += ' ';
    p += std::min(n, std::strlen(p));
  }
  return all;
}

// The translation of a format message id, used only when its conversions are
// those of the German original; a catalogue is not trusted to say how the
// arguments are read.
inline const char* translated_format(const char* msgid) {
  const char* translated = _(msgid);
  return format_conversions(translated) == format_conversions(msgid) ? translated : msgid;
}
