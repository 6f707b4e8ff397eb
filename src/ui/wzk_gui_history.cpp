// The tool browser's "Verlauf" and "fällig", the history window, and the
// torque tester's recommended recalibration. The lists, the certificate and
// the curves come from the station's core, as wzk_cli shows them.
#include "wzk_gui_history.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar_date.h"
#include "desktop_open.h"
#include "dialogs.h"
#include "equipment_number.h"
#include "i18n.h"
#include "new_file.h"
#include "run_curves.h"
#include "run_procedure.h"
#include "tool_history.h"
#include "wzk.h"
#include "window_errands.h"
#include "wzk_gui.h"

namespace {

// Tools due within this many days are listed by "fällig".
const int due_within_days = 30;

const char* const due_list_failed =
    N_("Die fälligen Werkzeuge konnten nicht gelesen werden. Bitte die Datenbank prüfen und erneut versuchen.");
const char* const history_failed =
    N_("Der Kalibrierverlauf konnte nicht gelesen werden. Bitte die Datenbank prüfen und erneut versuchen.");
const char* const curves_failed =
    N_("Die Kurven konnten nicht erstellt werden. Bitte die Meldung unten beachten und erneut versuchen.");
const char* const certificate_failed =
    N_("Das Zertifikat konnte nicht erstellt werden. Bitte die Meldung unten beachten und erneut versuchen.");
const char* const dcc_failed =
    N_("Das Zertifikat ist geschrieben, sein digitales Kalibrierzertifikat (DCC) aber nicht. Bitte die Meldung unten "
       "beachten und erneut versuchen.");

// The detail of a failure with a run: the run named first.
std::string about_run(int run_id, const std::string& what) {
  const std::string name = "run " + std::to_string(run_id);
  return what.rfind(name, 0) == 0 ? what : name + ": " + what;
}

// The tool of the browser's selected row, else the tool of the main window.
int tool_for_history() {
  if (const int id = to->selected_record_id()) return id;
  return static_cast<int>(vi_test_object_id->value());
}

void show_history(int tool_id) {
  if (tool_id <= 0) return;
  run_errand({N_("Laden …"), test_object_win, history_failed, {}},
             [tool_id](db_connection* db) -> database_errands::outcome {
               auto listed = std::make_shared<std::vector<history_run>>(tool_history(db, tool_id));
               test_object tool;
               tool.load_with_id(db, tool_id);
               const std::string title = std::string(_("Kalibrierverlauf")) + " " +
                                         equipment_number_in_use(tool.equipment_number, tool.active);
               return [listed, title] {
                 rh->show_history(std::move(*listed));
                 history_win->copy_label(title.c_str());
                 history_win->show();
               };
             });
}

// A failure with a run in an alert, the run named first.
std::function<void(const std::exception&)> report_about_run(int run_id, const char* failed) {
  return [run_id, failed](const std::exception& e) {
    std::fprintf(stderr, "ERROR: %s\n", about_run(run_id, e.what()).c_str());
    show_alert(_(failed), about_run(run_id, e.what()));
  };
}

// Writes the certificate of the run again under the name a certificate
// written now gets, beside the others, with its DCC when the station's
// configuration identifies the laboratory, and opens it.
void write_certificate_of(const history_run& run) {
  e_report_style style;
  if (!report_style_of_norm(run.procedure, style) || style == QUICK_CHECK_REPORT) {
    show_alert(_("Eine Schnellprüfung hat kein Zertifikat."), about_run(run.run_id, run.procedure));
    return;
  }
  const int run_id = run.run_id;
  run_errand({N_("Zertifikat wird erstellt …"), history_win, certificate_failed,
              report_about_run(run_id, certificate_failed)},
             [run_id, parties = myWZK->get_dcc_parties()](db_connection* db) -> database_errands::outcome {
               measurement m;
               m.load_with_id(db, run_id);
               const certificate_reprint written = write_certificate_and_dcc_again(db, m, parties);
               return [written, run_id] {
                 std::printf("certificate written again: %s\n", written.pdf.c_str());
                 if (!written.dcc.empty()) std::printf("dcc written again: %s\n", written.dcc.c_str());
                 if (!written.dcc_note.empty()) std::fprintf(stderr, "note: %s\n", written.dcc_note.c_str());
                 open_with_default_application(written.pdf);
                 if (!written.dcc_error.empty()) {
                   std::fprintf(stderr, "ERROR: %s\n", about_run(run_id, written.dcc_error).c_str());
                   show_alert(_(dcc_failed), about_run(run_id, written.dcc_error));
                 }
               };
             });
}

// Replays the run's raw torque log with the station's peak detection, draws
// its torque curves into a new file beside the certificates and opens it.
void write_curves_of(const history_run& run) {
  const int run_id = run.run_id;
  const peak_factors station_factors{myWZK->get_start_peak_torque_factor(), myWZK->get_stop_peak_torque_factor()};
  run_errand({N_("Kurven werden erstellt …"), history_win, curves_failed, report_about_run(run_id, curves_failed)},
             [run_id, station_factors](db_connection* db) -> database_errands::outcome {
               measurement m;
               m.load_with_id(db, run_id);
               // The factors the run was measured with; a log from before they
               // were written is replayed with the station's.
               const std::string log = raw_log_of(m);
               const peak_factors factors = replay_peak_factors(log, station_factors);
               const curves::run_curves c = replay_run_curves(m, log, factors.start, factors.stop);
               std::string file;
               const std::string error = curves::write_pdf(c, "run" + std::to_string(run_id) + "_curves.pdf",
                                                           existing_file::number, &file);
               if (!error.empty()) throw std::runtime_error(error);
               return [file, run_id, mismatches = c.mismatches] {
                 std::printf("curves written: %s\n", file.c_str());
                 for (const std::string& line : mismatches) std::printf("curves of run %d: %s\n", run_id, line.c_str());
                 open_with_default_application(file);
               };
             });
}

}  // namespace

void cb_btn_tool_history(Fl_Widget*, void*) { show_history(tool_for_history()); }

void cb_btn_tools_due(Fl_Widget*, void*) {
  run_errand({N_("Suche …"), test_object_win, due_list_failed, {}}, [](db_connection* db) -> database_errands::outcome {
    auto listed = std::make_shared<std::vector<due_tool>>(test_object_table::read_due(db, due_within_days));
    return [listed] { to->show_due(std::move(*listed)); };
  });
}

void cb_btn_history_certificate(Fl_Widget*, void*) {
  if (const history_run* run = rh->selected_run()) write_certificate_of(*run);
}

void cb_btn_history_curves(Fl_Widget*, void*) {
  if (const history_run* run = rh->selected_run()) write_curves_of(*run);
}

void cb_btn_history_close(Fl_Widget*, void*) { history_win->hide(); }

void history_table_selected(int run_id) {
  for (const history_run& run : rh->runs)
    if (run.run_id == run_id) return write_certificate_of(run);
}

void show_torque_tester_recalibration(bool tell) {
  if (!myWZK) return;
  const std::string date = myWZK->get_torque_tester_next_cal_date();
  const bool passed = recalibration_date_state(date, local_today()) == recalibration_state::passed;
  // A deactivated field draws its colour faded: the passed date is shown in
  // a field that is active but read-only, on full red.
  Fl_Input* field = out_torque_tester_next_cal_date;
  field->color(passed ? FL_RED : FL_BACKGROUND2_COLOR);
  field->readonly(passed);
  if (passed)
    field->activate();
  else
    field->deactivate();
  field->redraw();
  if (passed && tell)
    show_alert(_("Die Kalibrierempfehlung des Messgeräts ist überschritten. Die Kalibrierung ist möglich, das Messgerät "
                 "sollte aber bald kalibriert werden."),
               "torque tester " + myWZK->get_torque_tester_serial() + ": recommended recalibration " + date);
}
