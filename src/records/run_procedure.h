// The three calibration procedures and the norm text a run of each is
// stored with, in both directions.
#pragma once

#include <string>

enum e_report_style { QUICK_CHECK_REPORT = 0, ISO6789_REPORT = 1, ISO6789_LIKE_REPORT_WITH_REPEATS = 2 };

// The norm text stored with a run of this procedure: "quick-check",
// "ISO6789" or "ISO6789 with repeats" ("undefined" for other values).
const char* norm_of(e_report_style style);

// The procedure of a stored norm text; false for a text no procedure stores.
bool report_style_of_norm(const std::string& norm, e_report_style& style);
