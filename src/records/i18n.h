// Translation of user-visible texts: German source strings looked up in the
// text domain "wzk". Every subsystem includes this instead of calling gettext
// directly, so the domain is named in one place.
#pragma once
#include <libintl.h>

#define WZK_TEXT_DOMAIN "wzk"
#define _(s) dgettext(WZK_TEXT_DOMAIN, s)
#define N_(s) s
