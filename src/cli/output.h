// The two output channels of wzk_cli: results on standard output through
// out(), and the record layer's and controller's diagnostics, which they
// write to std::cout and which divert_diagnostics sends to
// logfiles/wzk_cli.log (when that folder exists) or drops.
#pragma once

#include <ostream>

namespace cli {

std::ostream& out();
void divert_diagnostics();

}  // namespace cli
