// The run panel's callbacks. The checks that refuse a start live in the
// core (start_checks), shared with wzk_cli calibrate; the window only reads
// its widgets into a request and shows the answer. No error of the
// controller ends the program here: it is shown, the run is stopped, and
// the window stays usable (what was measured is in the raw log, and a run
// that could not be stored is in its recovery file).
#include "wzk_gui_run.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/filename.H>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "dialogs.h"
#include "i18n.h"
#include "number_input.h"
#include "start_checks.h"
#include "wzk.h"
#include "window_ending.h"
#include "window_errands.h"
#include "wzk_gui.h"
#include "wzk_gui_callbacks.h"
#include "wzk_gui_display.h"
#include "wzk_gui_history.h"

int unstored_runs = 0;

// The banner after a run that met an error, in place of "Speichern …" or an
// earlier verdict: whether the run is stored, and where its values are kept
// when it is not.
void show_failed_run_banner() {
  const completion_result& done = myWZK->get_last_completion();
  const int stored_id = myWZK->get_measurement().id;
  char text[1024];
  if (!done.recovery_filename.empty())
    // The file by its name, which fits the banner; the alert gives its path.
    std::snprintf(text, sizeof text, translated_format(N_("Nicht gespeichert – Messwerte in %s")),
                  fl_filename_name(done.recovery_filename.c_str()));
  else if (stored_id > 0)
    std::snprintf(text, sizeof text, translated_format(N_("Gespeichert unter Nummer %d")), stored_id);
  else
    std::snprintf(text, sizeof text, "%s", _("Nicht gespeichert"));
  btn_result->color(stored_id > 0 && done.recovery_filename.empty() ? fl_rgb_color(205, 222, 245) : FL_RED);
  // A file's name may not fit on one line of the banner.
  btn_result->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  btn_result->copy_label(text);
  btn_result->show();
  btn_result->redraw();
}

namespace {

const double cycle_seconds = 0.01;

// What an operator reads first when a run ends in an error (the core's
// summary, which wzk_cli calibrate prints as well).
std::string run_error_summary() {
  return run_end_summary(myWZK->get_last_completion(), myWZK->get_measurement().id);
}

// A run that met an error is stopped, so no timer keeps failing; then the
// operator reads why.
void show_run_error(const char* what) {
  std::fprintf(stderr, "ERROR: %s\n", what);
  if (myWZK->get_measurement().id <= 0 || !myWZK->get_last_completion().recovery_filename.empty()) ++unstored_runs;
  std::string detail = what;
  try {
    if (myWZK->is_running()) myWZK->stop_sequencer();
  } catch (const std::exception& e) {
    detail += std::string("\n") + e.what();
  }
  show_failed_run_banner();
  show_alert(run_error_summary(), detail);
}

// A run stored whole whose raw torque log is not: said as the command line says
// it.
// A run whose torque source ended before its last step stored nothing: the
// banner says so, and a malformed simulation record is named in an alert.
void show_early_end_of_input() {
  if (!myWZK->source_ended() || !myWZK->get_last_completion().verdict.empty() ||
      !myWZK->get_last_completion().error.empty())
    return;
  btn_result->color(FL_RED);
  btn_result->copy_label(myWZK->has_device() ? _("Messgerät liefert keine Werte: abgebrochen")
                                             : _("Simulationsdatei zu Ende: nichts gespeichert"));
  btn_result->show();
  btn_result->redraw();
  const std::string& malformed = myWZK->get_input_error();
  if (!malformed.empty()) show_alert(_("Die Simulationsdatei enthält einen fehlerhaften Datensatz."), malformed);
}

void show_raw_log_error() {
  const std::string& cut = myWZK->get_raw_log_error();
  const completion_result& done = myWZK->get_last_completion();
  const bool stored_whole = !done.verdict.empty() && done.error.empty();
  if (cut.empty() || !stored_whole) return;
  std::fprintf(stderr, "ERROR: %s\n", cut.c_str());
  show_alert(_("Die Kalibrierung ist gespeichert, aber ihre Rohdatendatei ist unvollständig. Bitte den Speicherplatz "
               "des Ordners logfiles prüfen."),
             cut);
}

// A station whose configuration lacks the laboratory's identity has its run
// and PDF; the instruction field says why no Digital Calibration Certificate
// was written beside them.
void show_dcc_note() {
  const std::string& note = myWZK->get_last_completion().dcc_note;
  if (note.empty()) return;
  // The keys to set are in the log; the operator reads in a line why no DCC came.
  std::fprintf(stderr, "note: %s\n", note.c_str());
  update_instruction(_("Kein digitales Kalibrierzertifikat (DCC) geschrieben: die Angaben des Kalibrierlabors in "
                       "wzk_gui.conf sind unvollständig (siehe Protokoll)."));
}

// The request the run panel's widgets make; a field that holds no number
// (or an ambient field left empty) refuses the start with its message.
start_request request_from_widgets(std::string& refused) {
  start_request r;
  if (rb_quick_peak->value())
    r.procedure = QUICK_CHECK_REPORT;
  else if (rb_like_6789_repeat->value())
    r.procedure = ISO6789_LIKE_REPORT_WITH_REPEATS;
  else
    r.procedure = ISO6789_REPORT;
  const field_number temperature = required_number(*vi_temperature);
  const field_number humidity = required_number(*vi_humidity);
  const field_number nominal = optional_number(*vi_single_peak, 0);
  refused = !temperature.refusal.empty()        ? temperature.refusal
            : !humidity.refusal.empty()         ? humidity.refusal
            : r.procedure == QUICK_CHECK_REPORT ? nominal.refusal
                                                : "";
  r.temperature = temperature.value;
  r.humidity = humidity.value;
  r.quick_nominal = nominal.value;
  r.repeat_on_timing = rb_repeat_until_okay->value() != 0;
  r.editing_tool = btn_test_object_save->visible();
  r.editing_operator = btn_test_person_save->visible();
  return r;
}

void set_active(Fl_Widget* w, bool active) {
  if (active)
    w->activate();
  else
    w->deactivate();
}

void set_visible(Fl_Widget* w, bool visible) {
  if (visible)
    w->show();
  else
    w->hide();
}

// One timer chain at a time: a Stop and a Start within one tick must not
// leave two chains driving the controller at twice the pace.
void arm_run_timer() {
  Fl::remove_timeout(run_cb);
  Fl::add_timeout(cycle_seconds, run_cb);
}

// The banner while a finished run is stored and its certificate written.
void show_completion_progress(completion_phase phase) {
  const char* text =
      phase == completion_phase::writing_certificate ? _("Zertifikat wird erstellt …") : _("Speichern …");
  if (btn_result->visible() && btn_result->label() && std::strcmp(btn_result->label(), text) == 0) return;
  btn_result->color(fl_rgb_color(205, 222, 245));
  btn_result->copy_label(text);
  btn_result->show();
  btn_result->redraw();
}

}  // namespace

void run_cb(void*) {
  if (!myWZK) return;
  try {
    if (myWZK->run()) {
      // A completion began: Stopp and the confirmation no longer apply.
      if (myWZK->completing() && btn_stop->active()) update_run_activation();
      if (const std::optional<completion_phase> phase = myWZK->completing()) show_completion_progress(*phase);
      Fl::repeat_timeout(cycle_seconds, run_cb);
      return;
    }
    // The cycle that took up the completion: a log cut on the way is said now.
    show_raw_log_error();
    show_early_end_of_input();
    show_dcc_note();
  } catch (const std::exception& e) {
    show_run_error(e.what());
  }
  update_run_activation();
}

void update_run_activation() {
  if (!myWZK) return;
  bool running = false;
  try {
    running = myWZK->run();
  } catch (const std::exception& e) {
    show_run_error(e.what());
    running = myWZK->is_running();
  }
  const bool completing = myWZK->completing().has_value();
  if (running && !completing) {
    btn_result->hide();
    mtable->show();
  } else if (!running) {
    btn_direction_cw->hide();
    btn_direction_ccw->hide();
  }
  const bool idle = !running;
  set_active(btn_start, idle);
  // A run being stored can no longer be stopped: its values are all measured.
  set_active(btn_stop, running && !completing);
  set_active(btn_confirm, running && !completing);
  for (Fl_Widget* w : {static_cast<Fl_Widget*>(vi_test_object_id), static_cast<Fl_Widget*>(btn_test_object_new),
                       static_cast<Fl_Widget*>(btn_test_object_search), static_cast<Fl_Widget*>(btn_test_object_copy),
                       static_cast<Fl_Widget*>(btn_test_object_edit), static_cast<Fl_Widget*>(btn_test_object_delete),
                       static_cast<Fl_Widget*>(vi_test_person_id), static_cast<Fl_Widget*>(btn_test_person_new),
                       static_cast<Fl_Widget*>(btn_test_person_search), static_cast<Fl_Widget*>(rb_quick_peak),
                       static_cast<Fl_Widget*>(rb_like_6789_repeat), static_cast<Fl_Widget*>(rb_din_6789),
                       static_cast<Fl_Widget*>(vi_single_peak), static_cast<Fl_Widget*>(grp_rise_time),
                       static_cast<Fl_Widget*>(vi_temperature), static_cast<Fl_Widget*>(vi_humidity)})
    set_active(w, idle);
  for (Fl_Widget* w : {static_cast<Fl_Widget*>(to_step), static_cast<Fl_Widget*>(step_progress),
                       static_cast<Fl_Widget*>(vo_step_progress)})
    set_visible(w, running && !completing);
  mainwin->redraw();
}

void update_quick_check_nominal_visibility() {
  if (rb_quick_peak->value()) {
    vi_single_peak->show();
    grp_rise_time->hide();
    return;
  }
  vi_single_peak->hide();
  set_visible(grp_rise_time, myWZK && myWZK->test_object_is_type(2));
}

static void refuse_start(const std::string& why) {
  std::fprintf(stderr, "start refused: %s\n", why.c_str());
  show_alert(_("Die Kalibrierung wurde nicht gestartet."), why);
}

namespace {

// The start's answer, once the selected records were read again.
void start_with(const start_request& request, const stored_selection& stored) {
  if (!myWZK || myWZK->is_running() || myWZK->completing()) return;
  try {
    const std::string refused = check_and_start(*myWZK, request, stored);
    // The start read the records again: the panels show what it found.
    show_reloaded_records();
    if (!refused.empty()) {
      refuse_start(refused);
      // A record that is missing or being edited, or a procedure the tool
      // cannot have, ends the attempt before the window is touched.
      if (!selection_refusal(*myWZK, request).empty()) return;
    }
  } catch (const std::exception& e) {
    // An error of the controller's start operation: the run did not start.
    refuse_start(e.what());
  }
  update_run_activation();
  // Only a run that started is driven: the timer would take up the end of
  // the previous run again and bring back its banner over the refusal.
  if (myWZK->is_running())
    arm_run_timer();
  else
    update_instruction("");  // no step of a run that did not start
}

}  // namespace

void cb_btn_start(Fl_Widget*, void*) {
  if (!myWZK || window_is_ending()) return;
  // A torque tester past its recommended recalibration still measures; the operator is told.
  show_torque_tester_recalibration(true);
  std::string unreadable;
  const start_request request = request_from_widgets(unreadable);
  if (!unreadable.empty()) {
    refuse_start(unreadable);
    return;
  }
  // The previous run's verdict belongs to that run.
  btn_result->hide();
  btn_result->copy_label("");
  // The tool and operator as stored now, read on the worker.
  const int person_id = myWZK->get_test_person_id();
  const int tool_id = myWZK->get_test_object_id();
  run_errand({N_("Start wird geprüft …"), mainwin, "",
              [](const std::exception& e) {
                // A selected record that is gone, or no room for another run.
                refuse_start(e.what());
                update_run_activation();
                update_instruction("");
              }},
             [request, person_id, tool_id](db_connection* db) -> database_errands::outcome {
               const stored_selection stored = read_stored_selection(db, person_id, tool_id);
               return [request, stored] { start_with(request, stored); };
             });
}

void cb_btn_stop(Fl_Widget*, void*) {
  if (!myWZK) return;
  try {
    myWZK->stop_sequencer();
  } catch (const std::exception& e) {
    // The run is stopped all the same; the torque tester may need a restart.
    show_alert(_("Die Kalibrierung wurde abgebrochen, aber das Messgerät meldet einen Fehler. Bitte das Messgerät aus- "
                 "und wieder einschalten."),
               e.what());
  }
  btn_result->show();
  mtable->show();
  btn_result->color(FL_RED);
  btn_result->copy_label(_("Kalibrierung durch Benutzer abgebrochen"));
  btn_result->redraw();
  // The stopped run's last instruction no longer applies.
  update_instruction("");
}

void cb_btn_confirm(Fl_Widget*, void*) {
  if (myWZK) myWZK->set_confirmation();
}

void cb_rb_quick_peak(Fl_Widget*, void*) { update_quick_check_nominal_visibility(); }
void cb_rb_like_6789_repeat(Fl_Widget*, void*) { update_quick_check_nominal_visibility(); }
void cb_rb_din_6789(Fl_Widget*, void*) { update_quick_check_nominal_visibility(); }
