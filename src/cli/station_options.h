// Options shared by the subcommands that build a plan for a tool, and the
// scratch station (an in-memory database holding that tool) they run it on.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "args.h"
#include "output.h"
#include "wzk.h"

namespace cli {

struct tool_spec {
  std::string type;       // "IA" ... "IIG"
  int dir_of_rotation = 0;
  double min_torque = 0;
  double max_torque = 0;
  double accuracy = 0;    // 0: the ISO 6789 table
  double peak_trigger = 0;  // 0: the torque tester's peak level
};

struct procedure_spec {
  e_report_style style = ISO6789_REPORT;
  bool has_nominal = false;
  double nominal = 0;
  double start_factor = 0.6;
  double stop_factor = 0.1;
  bool timing_repeat = true;
};

std::vector<option_spec> tool_options();
std::vector<option_spec> procedure_options();
// The tool options as written: only a direction word or a number that
// cannot be read is refused here, every value is left to a check.
tool_spec read_tool(const args& a);
// Refuses an option's value outside [0, 1) (a NaN too), naming an example
// such as "0.06 for 6 %".
void require_fraction(const char* option, double value, const char* example);
// The range checks of a tool that a plan is built for (plan, simulate,
// replay); throws usage_error naming the option.
void check_tool_range(const tool_spec& t);
// read_tool, then check_tool_range.
tool_spec parse_tool(const args& a);
procedure_spec parse_procedure(const args& a);
// The option lists joined, for a subcommand's parser.
std::vector<option_spec> join(std::vector<option_spec> a, const std::vector<option_spec>& b);

// A controller on a private in-memory database holding the tool (loaded) and
// a torque tester row 1 for simulated runs.
std::unique_ptr<wzk> make_scratch_station(const tool_spec& tool, const procedure_spec& proc, measurement_view* view,
                                          const wzk_clock& clock);

// Replaces the controller's step list by the procedure's plan.
void build_plan(wzk& station, const procedure_spec& proc);

// Throws usage_error unless path names a simulation input that can be read.
void require_simulation_input(const std::string& path);

// The tool record the options describe (not stored).
test_object tool_record(const tool_spec& tool);

}  // namespace cli
