// The verdict of a stored ISO 6789 run as the certificate reports it, from
// the judgement of its records (judgement.h), without drawing anything.
#pragma once

#include "judgement.h"
#include "records.h"
#include "report.h"

// Throws incomplete_run for an incomplete run (see require_complete_run).
report_result evaluate_ISO6789(const measurement& m);
