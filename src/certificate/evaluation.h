// The verdict of a stored ISO 6789 run without drawing its certificate:
// the same evaluation the result tables make.
#pragma once

#include "records.h"
#include "report.h"

report_result evaluate_ISO6789(const measurement& m);
