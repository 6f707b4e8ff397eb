// The checks made before a calibration run starts, shared by every front
// end: the tool and operator as stored now, the torque tester's range, a
// selected tool and operator, no record being edited, the procedure's
// restrictions, ambient values a room can have, a quick-check nominal value
// within the tool's range, the torque tester and the tool's direction of
// rotation, the uncertainty budget and the ambient conditions of the
// calibration room.
#pragma once

#include <optional>
#include <string>

#include "wzk.h"

struct start_request {
  e_report_style procedure = ISO6789_REPORT;
  double temperature = 20;      // degrees Celsius
  double humidity = 50;         // percent relative humidity
  double quick_nominal = 0;     // Nm, quick check only
  bool repeat_on_timing = true; // a click that rises too fast is measured again
  bool editing_tool = false;    // a new tool record is being entered
  bool editing_operator = false;
};

// The checks that need no procedure: the torque tester's range, a selected
// tool of a known type and operator, no record being edited, repeats only
// for tools judged value by value. "" when none refuses, else the message.
std::string selection_refusal(const wzk& station, const start_request& request);

// The message for a loaded tool whose stored type is none of the twelve.
std::string unknown_type_message(const wzk& station);
std::string unknown_type_message(int tool_id, const std::string& type);

// The single checks of a start, each "" when it passes, else the translated
// refusal; a recovered run is judged by the same ones.
// Values no room can have, refused for every procedure.
std::string impossible_temperature(double temperature);
std::string impossible_humidity(double humidity);
// The calibration room's limits of an ISO 6789 run.
std::string room_temperature_refusal(double temperature);
std::string room_humidity_refusal(double humidity);
// The torque tester's and the operator's extended uncertainty must be less
// than a quarter of the tool's permissible deviation (ISO 6789 runs).
std::string uncertainty_budget_refusal(const measurement& m);
// A torque tester record with a value no torque tester can have.
std::string unusable_torque_tester_refusal(const torque_tester& tt);
// A tool whose range the torque tester does not cover.
std::string tool_beyond_torque_tester_refusal(const test_object& to, const torque_tester& tt);
// A quick check's nominal value the tool or the torque tester cannot take,
// or one against the tool's direction of rotation.
std::string unfit_nominal(const test_object& to, const torque_tester& tt, double nominal);

// The records the window loads at its start that the station's database
// lacks: the operator to be shown (an id from 1; 0 is none), any active
// tool (the window shows the one nearest the id asked for) and, for a start
// on a simulation input, torque tester record 1, which a simulated run is
// measured with (a connected instrument registers its own). A new station
// lacks them all. Database failures throw.
struct missing_start_records {
  int operator_id = 0;  // the missing operator, 0: none missing
  bool tool = false;
  bool torque_tester = false;

  bool any() const { return operator_id != 0 || tool || torque_tester; }
};
missing_start_records find_missing_start_records(db_connection* db, int operator_id, int tool_id, bool simulation);
// What is missing and how to add each, in one translated text; "" when
// nothing is.
std::string missing_start_records_text(const missing_start_records& missing);

// The selected tool and operator as the database holds them now (another
// station or wzk_cli may have retired or edited them while they were
// shown); none for an id of 0. Throws the database's error when a selected
// record is no longer there, and the id range error when no further run
// could be stored.
struct stored_selection {
  std::optional<test_person> person;
  std::optional<test_object> tool;
};
stored_selection read_stored_selection(db_connection* db, int person_id, int tool_id);

// Takes the selection as read (a retired tool is refused), checks the
// request against it and, when nothing refuses it, starts the run; asks
// the database nothing. Returns "" when the run started, else the
// translated message that refused it (the run is then not started).
std::string check_and_start(wzk& station, const start_request& request, const stored_selection& stored);
// The same with the selection read on the station's own connection.
std::string check_and_start(wzk& station, const start_request& request);
