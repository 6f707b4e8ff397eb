// The texts of the command line that a person reads (instructions, prompts,
// usage and option help, refusals and notes): English message ids in a
// text domain of their own, "wzk_cli", so the command line speaks English
// where no catalogue says otherwise, while the station's shared texts
// (verdicts, step names, record checks) keep their German ids in "wzk".
// Output meant for scripts (ids, listings, file names) never goes through
// here.
#pragma once

#include <libintl.h>

#include <initializer_list>
#include <string>

#define WZK_CLI_TEXT_DOMAIN "wzk_cli"
// A text translated where it is written.
#define C_(s) dgettext(WZK_CLI_TEXT_DOMAIN, s)
// A text marked for the catalogue and translated later, where it is shown
// (option help and summaries are tables of literals).
#define CN_(s) s

namespace cli {

// The translation of msgid with each "%s" replaced by the next argument
// ("%%" is a percent sign). A translation is used only when its conversions
// are those of msgid: a catalogue never decides how the arguments are read.
// Arguments beyond the conversions are ignored; missing ones are empty.
std::string translated_text(const char* msgid, std::initializer_list<std::string> arguments = {});

// The same without looking the text up: msgid as written.
std::string substituted(const char* format, std::initializer_list<std::string> arguments);

// Binds the domain "wzk_cli" to the catalogues beside the station's texts
// (the station's po/, else the installed ones), in UTF-8.
void bind_cli_catalogues(const std::string& station_dir);

}  // namespace cli
