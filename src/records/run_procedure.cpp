/*
 * Translates between procedures and their stored norm texts, searching by norm_of so each text is
 * spelled once.
 */
#include "run_procedure.h"

namespace {
// A procedure missing here is not recognised when its runs are read back.
const e_report_style all_styles[] = {QUICK_CHECK_REPORT, ISO6789_REPORT, ISO6789_LIKE_REPORT_WITH_REPEATS};
}

const char* norm_of(e_report_style style) {
  switch (style) {
    case QUICK_CHECK_REPORT: return "quick-check";
    case ISO6789_REPORT: return "ISO6789";
    case ISO6789_LIKE_REPORT_WITH_REPEATS: return "ISO6789 with repeats";
  }
  return "undefined";
}

bool report_style_of_norm(const std::string& norm, e_report_style& style) {
  for (e_report_style s : all_styles)
    if (norm == norm_of(s)) {
      style = s;
      return true;
    }
  return false;
}
