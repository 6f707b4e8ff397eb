// The two output channels of wzk_cli: results on standard output through
// out(), and the program log (the record layer's and controller's
// diagnostics), which divert_diagnostics sends to logfiles/wzk_cli.log
// (when that folder exists) or drops.
#pragma once

#include <ostream>
#include <string>

namespace cli {

std::ostream& out();
void divert_diagnostics();

// Flushes standard output; when that or an earlier write to it failed,
// throws std::runtime_error "<done>, but writing to standard output failed:
// <reason>", so what was already done (a stored record and its id) is still
// told on standard error.
void flush_out(const std::string& done);
// The same without a deed to tell: "" when standard output took everything,
// else the reason it did not.
std::string standard_output_problem();

}  // namespace cli
