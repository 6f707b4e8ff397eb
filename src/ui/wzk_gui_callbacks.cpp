// The record panels: loading the records into them, creating operators,
// creating, copying, editing and retiring tools, and the search windows.
// Every record change goes through the controller.
#include "wzk_gui_callbacks.h"

#include <FL/fl_draw.H>

#include <FL/fl_ask.H>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <stdexcept>

#include "dialogs.h"
#include "i18n.h"
#include "number_input.h"
#include "program_log.h"
#include "record_check.h"
#include "record_store.h"
#include "records.h"
#include "start_checks.h"
#include "queries.h"
#include "torque_tester_record.h"
#include "wzk.h"
#include "window_ending.h"
#include "window_errands.h"
#include "wzk_gui.h"
#include "wzk_gui_history.h"

// Moves records between the panels, the controller and the database without blocking the window.
// Loads and searches run as errands: a worker function reads into local objects and returns a
// closure, which then updates the controller first and the widgets after it, because the show
// functions read from the controller. Saves take a separate path, with one pending save that a
// timer polls until the controller delivers an id or throws. A successful save ends by running the
// panel's abort callback, which locks the fields and reloads the stored record. This counter grows
// by one for each save that the timer finds failed.
int unstored_record_changes = 0;

namespace {

// N_ only marks the text for translation; the constant holds the message id, and _() looks up the
// translation when the message is shown. The same holds for the other message constants here.
const char* const tool_not_loaded =
    N_("Das Drehmoment-Schraubwerkzeug konnte nicht geladen werden. Bitte die Datenbank prüfen und das Werkzeug erneut "
       "wählen.");
const char* const operator_not_loaded =
    N_("Der Bearbeiter konnte nicht geladen werden. Bitte die Datenbank prüfen und den Bearbeiter erneut wählen.");
const char* const search_failed = N_("Die Suche ist fehlgeschlagen. Bitte die Datenbank prüfen und erneut suchen.");

// Drops any fraction, so 12.7 becomes 12. A hidden id field still delivers its value, which the
// abort and save callbacks depend on.
int field_id(const Fl_Valuator* v) { return static_cast<int>(v->value()); }

// A record is stored on the controller's worker thread, so a database held
// locked by another program does not stop the window: meanwhile the panels'
// save buttons and Start wait and the banner says so; a timer takes up the
// result. A record the station's checks refuse is answered with their
// message, any other failure (a locked or damaged database, say) with its
// own cause.
struct record_save {
  const char* record = "";   // "tool" or "operator", for standard error
  const char* refused = "";  // message ids: what happened and what to do
  const char* failed = "";
  // Runs after a successful save with the id that the store function returned; a failed save
  // leaves the panel open with what was typed.
  std::function<void(int)> stored;  // shows the stored record
};
// There is a single slot, so a second save begun before the first is taken up would overwrite its
// messages and its callback. Deactivating both save buttons in set_saving() keeps the panels from
// doing that.
record_save pending_save;

// Both panels are held even though one record is being saved, because they share the one pending
// slot. The abort buttons wait too: an abort would reload and lock the panel while its record is
// still being stored. Every path that ends a save must call this with false, or these widgets stay
// dead.
void set_saving(bool saving) {
  for (Fl_Widget* w : {static_cast<Fl_Widget*>(btn_test_object_save), static_cast<Fl_Widget*>(btn_test_object_abort),
                       static_cast<Fl_Widget*>(btn_test_person_save), static_cast<Fl_Widget*>(btn_test_person_abort),
                       static_cast<Fl_Widget*>(btn_start)}) {
    if (saving)
      w->deactivate();
    else
      w->activate();
  }
  if (saving) {
    // The result button is borrowed as the banner, so its colour and label are overwritten here
    // and whoever shows a result next must set both again.
    btn_result->color(fl_rgb_color(205, 222, 245));
    btn_result->copy_label(_("Speichern …"));
    btn_result->show();
  } else {
    btn_result->hide();
  }
  mainwin->redraw();
}

// Asks the controller every 20 ms whether the save has ended. An empty id means it is still
// running; a failure on the worker arrives here as an exception from take_saved_record(). The
// handlers go from the specific types to std::exception, which would swallow the others if it
// stood first.
void take_up_saved_record(void*) {
  std::optional<int> id;
  try {
    id = myWZK->take_saved_record();
    if (!id) {
      // An FLTK timeout fires once, so it must be armed again for each further look. The return
      // leaves the widgets waiting.
      Fl::repeat_timeout(0.02, take_up_saved_record);
      return;
    }
  } catch (const record_changed_elsewhere& e) {
    // Each of the three handlers counts the failure and frees the widgets before its alert, so the
    // panel is usable again once the message is closed.
    ++unstored_record_changes;
    set_saving(false);
    std::fprintf(stderr, "ERROR: the %s was not saved: %s\n", pending_save.record, e.what());
    show_alert(e.what());  // nothing to correct: the record is to be chosen again
    return;
  } catch (const record_refused& e) {
    ++unstored_record_changes;
    set_saving(false);
    std::fprintf(stderr, "ERROR: the %s was not saved: %s\n", pending_save.record, e.what());
    show_alert(_(pending_save.refused), e.what());
    return;
  } catch (const std::exception& e) {
    ++unstored_record_changes;
    set_saving(false);
    std::fprintf(stderr, "ERROR: the %s was not saved: %s\n", pending_save.record, e.what());
    show_alert(_(pending_save.failed), e.what());
    return;
  }
  // The widgets are released before the callback shows the record, since that callback runs the
  // panel's abort button and hides the save button.
  set_saving(false);
  pending_save.stored(*id);
}

// Starts the store function on the worker and arms the timer for its result. The caller must have
// copied all field values into the function beforehand, because widgets belong to the window's
// thread.
void save_in_background(record_save save, std::function<int(db_connection*)> store) {
  if (window_is_ending()) return;  // nobody would see how it ended
  try {
    // If the controller cannot take the save, it throws here, before the slot, the widgets and the
    // timer are touched. The alert is then all there is to do, and an earlier pending_save stays
    // intact.
    myWZK->save_record_in_background(std::move(store));
  } catch (const std::exception& e) {
    show_alert(_(save.failed), e.what());
    return;
  }
  pending_save = std::move(save);
  set_saving(true);
  Fl::add_timeout(0.02, take_up_saved_record);
}

const char* const tool_refused =
    N_("Das Drehmoment-Schraubwerkzeug wurde nicht gespeichert. Bitte die Angabe korrigieren und erneut speichern.");
const char* const tool_save_failed =
    N_("Das Drehmoment-Schraubwerkzeug wurde nicht gespeichert, weil die Datenbank einen Fehler meldet. Bitte später "
       "erneut speichern.");
const char* const operator_refused =
    N_("Der Bearbeiter wurde nicht gespeichert. Bitte die Angabe korrigieren und erneut speichern.");
const char* const operator_save_failed = N_(
    "Der Bearbeiter wurde nicht gespeichert, weil die Datenbank einen Fehler meldet. Bitte später erneut speichern.");

}  // namespace

// ---- loading the panels

void show_test_person() {
  inp_test_person_name->value(myWZK->get_test_person_name().c_str());
  inp_test_person_supervisor->value(myWZK->get_test_person_supervisor().c_str());
  // Goes through show_record_value() rather than show_number(), so that an untouched field can
  // later give back the record's exact value instead of the rounded text.
  vi_test_person_uncertainty->show_record_value(myWZK->get_test_person_uncertainty());
}

namespace {
// An id field shows the id of the record its panel shows, blank for none:
// after a failed load it goes back to that record.
void show_id(number_input* id_field, int shown_id) {
  // Ids of stored records are above 0, so 0 stands for no record and leaves the field blank rather
  // than showing a number that cannot be loaded.
  if (shown_id > 0)
    id_field->show_number(shown_id);
  else
    id_field->clear_text();
}

// Also used directly as the outcome of an errand, hence no parameters and its own check for a
// missing controller.
void show_shown_tool_id() { show_id(vi_test_object_id, myWZK ? myWZK->get_test_object_id() : 0); }

// Standard error gets just the cause; the alert adds the translated advice in front of it.
void report_failed_load(const char* what_failed, const std::exception& e) {
  std::fprintf(stderr, "ERROR: %s\n", e.what());
  show_alert(_(what_failed), e.what());
}
}  // namespace

namespace {
// Records read on the worker change the controller's only while no run
// measures or is stored with them.
bool records_may_change() { return myWZK && !myWZK->is_running() && !myWZK->completing(); }

const char* const loading = N_("Laden …");
}  // namespace

// The worker fills a local operator and hands a copy to the closure, so neither the controller nor
// a widget is touched while the database is read. An id of 0 or less, as a blank field gives,
// starts nothing.
void load_test_person(int id) {
  if (id <= 0 || !myWZK) return;
  run_errand({loading, mainwin, operator_not_loaded,
              [](const std::exception& e) {
                // A failed load leaves the controller's operator as it was.
                if (myWZK) show_id(vi_test_person_id, myWZK->get_test_person_id());
                report_failed_load(operator_not_loaded, e);
              }},
             [id](db_connection* db) -> database_errands::outcome {
               test_person person;
               person.load_with_id(db, id);
               return [person, id] {
                 // Checked when the result arrives, not when the load starts: a run may have begun
                 // in between, and its operator must not change under it. The record read is then
                 // dropped.
                 if (!records_may_change()) return;
                 myWZK->use_test_person(person);
                 show_id(vi_test_person_id, id);
                 show_test_person();
               };
             });
}

void fit_caption_above_picture() {
  // One line in the panel's font, else two in a smaller one: a caption never
  // reaches the type choice above its strip, in any language.
  for (int size = 14; size >= 10; --size) {
    // fl_measure() works with the current drawing font, so the font must be set before each
    // measurement.
    fl_font(cbox->labelfont(), size);
    // Both are set afresh in each pass because fl_measure() overwrites them. The width passed in
    // is the one at which the text wraps; the height that comes back grows with the number of
    // lines. If even size 10 does not fit, size 10 remains.
    int w = cbox->w(), h = 0;
    fl_measure(cbox->label(), w, h, 0);
    cbox->labelsize(size);
    if (h <= caption_strip_height) break;
  }
}

namespace {
// A tool whose stored type is none of the twelve: no type is selected, no
// picture drawn, and the caption above the picture says why.
void show_unknown_type() {
  char caption[200];
  std::snprintf(caption, sizeof caption, translated_format(N_("Unbekannter Typ \"%s\": keine Kalibrierung möglich")),
                myWZK->get_test_object_type().c_str());
  // The caption lives in a local buffer, so the widget needs its own copy; label() would keep a
  // pointer that dangles after the return.
  cbox->copy_label(caption);
  fit_caption_above_picture();
  cbox->update_id(-1);
  // The caption lies outside the box, and redrawing the box alone would leave the old text
  // standing there.
  mainwin->damage(FL_DAMAGE_ALL, cbox->x(), cbox->y() - caption_strip_height - 1, cbox->w(), caption_strip_height);
  cbox->redraw();
}
}  // namespace

// Fills the tool panel from the controller's current tool, so use_test_object() has to come first.
// The type decides at the end which fields are visible.
void show_test_object() {
  inp_test_object_equipment_nr->value(myWZK->get_test_object_equipment_nr().c_str());
  inp_test_object_serial->value(myWZK->get_test_object_serial().c_str());
  inp_test_object_manufacturer->value(myWZK->get_test_object_manufacturer().c_str());
  inp_test_object_model->value(myWZK->get_test_object_model().c_str());
  // Negative for a type the table does not hold; the same index then steers the choice, the
  // accuracy and the picture.
  const int type_index = type_class_id(myWZK->get_test_object_type());
  if (type_index >= 0)
    choice_test_object_type->value(type_index);
  else
    choice_test_object_type->value(static_cast<const Fl_Menu_Item*>(nullptr));
  choice_test_object_dir_of_rotation->value(myWZK->get_test_object_dir_of_rotation());
  vi_test_object_lever_length->show_record_value(myWZK->get_test_object_lever_length());
  vi_test_object_min_torque->show_record_value(myWZK->get_test_object_min_torque());
  vi_test_object_max_torque->show_record_value(myWZK->get_test_object_max_torque());
  // Reads the field filled just above, so the maximum torque must be shown first. A tool with a
  // maximum of 200 allows single peaks from -200 to 200, covering both directions of rotation.
  vi_single_peak->maximum(vi_test_object_max_torque->value());
  vi_single_peak->minimum(-vi_test_object_max_torque->value());
  vi_test_object_resolution->show_record_value(myWZK->get_test_object_resolution());
  vi_test_object_peak_threshold->show_record_value(myWZK->get_test_object_peak_trigger2_factor());
  const double a = myWZK->get_test_object_accuracy();
  // Exactly 0 is the stored mark for the standard's accuracy; read_tool_numbers() writes the same
  // 0 back when the manufacturer's button is not set.
  if (a == 0) {
    // The record holds no accuracy of its own: the field shows the
    // standard's, which a save does not store.
    rb_accuracy_from_ISO6789->setonly();
    // The table gives a fraction and the field shows percent: 0.04 appears as 4. An unknown type
    // has no entry in the table, so 0 is shown.
    vi_test_object_accuracy->show_number(type_index >= 0 ? myWZK->get_test_object_accuracy_from_DIN() * 100 : 0);
  } else {
    rb_manufacturer_accuracy->setonly();
    vi_test_object_accuracy->show_record_value(a);
  }
  mi_test_object_attachments->value(myWZK->get_test_object_attachments().c_str());
  if (type_index >= 0)
    update_test_object_type_class();
  else
    show_unknown_type();
}

namespace {

// A failed load leaves the controller's tool as it was, and Start
// calibrates that one: the id field names it again.
void report_failed_tool_load(const std::exception& e) {
  // The id typed or selected may belong to the tool that failed to load. Without this the panel
  // would name one tool while the controller holds another.
  show_shown_tool_id();
  report_failed_load(tool_not_loaded, e);
}

// What the window does with a tool read on the worker.
database_errands::outcome show_loaded_tool(const test_object& tool) {
  // The tool is captured by value, because the worker's own object is gone by the time the closure
  // runs.
  return [tool] {
    if (!records_may_change()) return;
    myWZK->use_test_object(tool);
    show_id(vi_test_object_id, tool.id);
    // setonly() switches the radio buttons without running a callback, so the callback is called
    // by hand to make the rest of the panel follow. Each loaded tool thus starts from this mode,
    // whichever one was chosen for the tool before.
    rb_din_6789->setonly();
    rb_din_6789->do_callback();
    show_test_object();
  };
}

}  // namespace

void load_test_object(int id) {
  if (id <= 0 || !myWZK) return;
  run_errand({loading, mainwin, tool_not_loaded, report_failed_tool_load},
             [id](db_connection* db) {
               test_object tool;
               tool.load_with_id(db, id);
               return show_loaded_tool(tool);
             });
}

// Shows again what the controller holds, with no database access here. A panel without a record is
// skipped, so its fields stay as they are.
void show_reloaded_records() {
  if (!myWZK) return;
  if (myWZK->get_test_object_id() > 0) show_test_object();
  if (myWZK->get_test_person_id() > 0) show_test_person();
}

void load_torque_tester(bool tell_recalibration) {
  if (!myWZK) return;
  // Read here, on the window's side, so that the worker gets a copy and does not have to ask the
  // controller.
  const torque_tester_identity wanted = myWZK->torque_tester_wanted();
  const char* const failed =
      N_("Das Messgerät konnte nicht geladen werden. Bitte die Datenbank und das Messgerät prüfen.");
  run_errand({loading, mainwin, failed, {}}, [wanted, tell_recalibration](db_connection* db) {
    const torque_tester tt = read_torque_tester(db, wanted);
    return database_errands::outcome([tt, tell_recalibration] {
      if (!records_may_change()) return;
      // The controller takes the tester first; both calls below show what it then holds.
      myWZK->use_torque_tester(tt);
      show_torque_tester();
      show_torque_tester_recalibration(tell_recalibration);
    });
  });
}

void set_torque_steps(int digits) {
  // A Fl_Valuator derives its number of decimals from its step: 2 digits give a step of 0.01, and
  // 12.5 is shown as 12.50.
  const double step = std::pow(10.0, -digits);
  for (Fl_Valuator* v :
       {static_cast<Fl_Valuator*>(vo_torque_tester_max_torque), static_cast<Fl_Valuator*>(vo_torque_tester_resolution),
        static_cast<Fl_Valuator*>(vo_peak_torque), static_cast<Fl_Valuator*>(vo_nominal_value)})
    v->step(step);
}

// Needs a controller that already holds the tester and does not check for one. Uncertainty and
// peak level are stored as fractions and shown in percent, so 0.01 appears as 1.
void show_torque_tester() {
  vo_torque_tester_id->value(myWZK->get_torque_tester_id());
  out_torque_tester_serial->value(myWZK->get_torque_tester_serial().c_str());
  out_torque_tester_manufacturer->value(myWZK->get_torque_tester_manufacturer().c_str());
  out_torque_tester_model->value(myWZK->get_torque_tester_model().c_str());
  out_torque_tester_next_cal_date->value(myWZK->get_torque_tester_next_cal_date().c_str());
  out_torque_tester_cal_date->value(myWZK->get_torque_tester_cal_date().c_str());
  out_torque_tester_cal_number->value(myWZK->get_torque_tester_cal_number().c_str());
  vo_torque_tester_max_torque->value(myWZK->get_torque_tester_max_torque());
  vo_torque_tester_resolution->value(myWZK->get_torque_tester_resolution());
  vo_torque_tester_uncertainty->value(myWZK->get_torque_tester_uncertainty_of_measurement() * 100);
  vo_torque_tester_peak_level->value(myWZK->get_torque_tester_peak_level() * 100);
  // Replaces the limits that showing a tool set on the same field.
  vi_single_peak->maximum(myWZK->get_torque_tester_max_torque());
  vi_single_peak->minimum(-myWZK->get_torque_tester_max_torque());
  set_torque_steps(static_cast<int>(myWZK->get_torque_tester_digits()));
}

// Adapts the picture, the caption and the visible fields to the type selected in the choice. It
// reads the widget and not the controller, so it also works for a new tool that has no record yet.
void update_test_object_type_class() {
  int i = choice_test_object_type->value();
  // With nothing selected the index is negative and would reach outside type_class_codes; the
  // first type is used instead. Stored unknown types do not come this way, since
  // show_test_object() sends them to show_unknown_type().
  if (i < 0 || i > 11) i = 0;
  char description[100];
  test_object::type_class_description_id(i, description, sizeof description);
  cbox->copy_label(description);
  fit_caption_above_picture();
  cbox->update_id(i);
  // The caption sits above the box, drawn by the panel: repaint that strip.
  mainwin->damage(FL_DAMAGE_ALL, cbox->x(), cbox->y() - caption_strip_height - 1, cbox->w(), caption_strip_height);
  cbox->redraw();
  const std::string t = type_class_codes[i];
  // Hiding a field leaves its value in place, and saving still reads it. The peak threshold
  // further down is the exception: read_tool_numbers() stores 0 for it when hidden.
  if (test_object::has_fixed_trigger(t))
    vi_test_object_min_torque->hide();
  else
    vi_test_object_min_torque->show();
  if (test_object::has_no_scale(t))
    vi_test_object_resolution->hide();
  else
    vi_test_object_resolution->show();
  if (test_object::is_screwdriver(t))
    vi_test_object_lever_length->hide();
  else
    vi_test_object_lever_length->show();
  if (t.size() > 1 && t[1] == 'I')
    vi_test_object_peak_threshold->show();
  else
    vi_test_object_peak_threshold->hide();
}

// ---- operator panel

void cb_vi_test_person_id(Fl_Widget*, void*) { load_test_person(field_id(vi_test_person_id)); }
void cb_btn_test_person_search(Fl_Widget*, void*) { test_person_win->show(); }

// Opens the panel for a new operator. The id field is hidden but not cleared, because an abort
// takes the operator to return to from it.
void cb_btn_test_person_new(Fl_Widget*, void*) {
  vi_test_person_id->hide();
  inp_test_person_name->value("");
  inp_test_person_supervisor->value("");
  vi_test_person_uncertainty->show_number(0);
  inp_test_person_name->activate();
  inp_test_person_supervisor->activate();
  vi_test_person_uncertainty->activate();
  btn_test_person_new->hide();
  btn_test_person_search->hide();
  btn_test_person_save->show();
  btn_test_person_abort->show();
}

void cb_btn_test_person_save(Fl_Widget*, void*) {
  if (!myWZK) return;
  // The number is checked before anything is stored; a refusal shows its message and leaves the
  // panel open for correction.
  const field_number uncertainty = optional_record_number(*vi_test_person_uncertainty, 0);
  if (!uncertainty.refusal.empty()) {
    show_alert(_(operator_refused), uncertainty.refusal);
    return;
  }
  test_person candidate;
  candidate.name = inp_test_person_name->value();
  candidate.supervisor = inp_test_person_supervisor->value();
  candidate.uncertainty = uncertainty.value;
  // On success the new id goes into the hidden field first, and the abort callback then loads
  // exactly that record, locks the fields and brings the buttons back. Swapping the two would
  // bring back the previous operator.
  save_in_background({"operator", operator_refused, operator_save_failed,
                      [](int id) {
                        vi_test_person_id->value(id);
                        btn_test_person_abort->do_callback();
                      }},
                     [candidate](db_connection* db) mutable { return store_new_operator(db, candidate); });
}

// Ends input in the panel, after a cancelled entry as well as after a successful save. The load
// overwrites what was typed once its result arrives; the locking below does not wait for it.
void cb_btn_test_person_abort(Fl_Widget*, void*) {
  load_test_person(field_id(vi_test_person_id));
  vi_test_person_id->show();
  inp_test_person_name->deactivate();
  inp_test_person_supervisor->deactivate();
  vi_test_person_uncertainty->deactivate();
  btn_test_person_new->show();
  btn_test_person_search->show();
  btn_test_person_save->hide();
  btn_test_person_abort->hide();
}

// ---- tool panel

void update_test_object_accuracy() {
  // The manufacturer's figure was typed by the operator and must survive a change of type or
  // maximum torque, so the standard's value is filled in only while its own button is set.
  if (!rb_accuracy_from_ISO6789->value()) return;
  const int i = choice_test_object_type->value();
  if (i < 0 || i > 11) return;
  // The standard's accuracy depends on the type and the maximum torque, which is why the callbacks
  // of both fields come here. The result is a fraction: 0.06 is shown as 6.
  const double a = test_object::get_accuracy_from_DIN(type_class_codes[i], vi_test_object_max_torque->value());
  vi_test_object_accuracy->show_number(a * 100);
}

// Switches the tool panel between viewing and editing. Going back does not show the id field
// again; cb_btn_test_object_abort() does that itself.
void set_test_object_fields_editable(bool editable) {
  if (editable) vi_test_object_id->hide();
  Fl_Widget* const fields[] = {
      inp_test_object_equipment_nr, inp_test_object_serial,        inp_test_object_manufacturer,
      inp_test_object_model,        choice_test_object_type,       choice_test_object_dir_of_rotation,
      vi_test_object_lever_length,  vi_test_object_min_torque,     vi_test_object_max_torque,
      vi_test_object_resolution,    vi_test_object_peak_threshold, mi_test_object_attachments,
      rb_accuracy_from_ISO6789,     rb_manufacturer_accuracy};
  for (Fl_Widget* w : fields) {
    if (editable)
      w->activate();
    else
      w->deactivate();
  }
  // Left out of the list above because its state while editing depends on the accuracy buttons:
  // their callbacks activate or deactivate it. Leaving the editing mode locks it in either case.
  if (!editable) vi_test_object_accuracy->deactivate();
  Fl_Widget* const view_buttons[] = {btn_test_object_search, btn_test_object_new, btn_test_object_copy,
                                     btn_test_object_edit, btn_test_object_delete};
  for (Fl_Widget* w : view_buttons) {
    if (editable)
      w->hide();
    else
      w->show();
  }
  if (editable) {
    btn_test_object_save->show();
    btn_test_object_abort->show();
  } else {
    btn_test_object_save->hide();
    btn_test_object_abort->hide();
  }
}

// Resets the input fields but neither the id nor the accuracy shown. Callers that go on editing
// must then update the type class and the accuracy, as cb_btn_test_object_new() does.
void clear_test_object_fields() {
  for (Fl_Input* i : {inp_test_object_equipment_nr, inp_test_object_serial, inp_test_object_manufacturer,
                      inp_test_object_model, mi_test_object_attachments})
    i->value("");
  choice_test_object_type->value(0);
  choice_test_object_dir_of_rotation->value(0);
  for (number_input* v : {vi_test_object_lever_length, vi_test_object_min_torque, vi_test_object_max_torque,
                          vi_test_object_resolution, vi_test_object_peak_threshold})
    v->show_number(0);
  rb_accuracy_from_ISO6789->setonly();
}

void cb_vi_test_object_id(Fl_Widget*, void*) {
  if (!myWZK) return;
  // Taken before the errand starts, so that later typing does not change which tool is looked for.
  const int typed = field_id(vi_test_object_id);
  run_errand({loading, mainwin, tool_not_loaded, report_failed_tool_load},
             [typed](db_connection* db) -> database_errands::outcome {
               // The number need not be an active tool's id: the search yields an active one next
               // to it, and show_loaded_tool() then puts the id actually loaded into the field. A
               // result of 0 means there is none.
               const int n = search_active_adjacent_test_object(db, typed);
               // No active tool at all: the panel keeps what it shows.
               if (n == 0) return show_shown_tool_id;
               test_object tool;
               tool.load_with_id(db, n);
               return show_loaded_tool(tool);
             });
}
void cb_btn_test_object_search(Fl_Widget*, void*) { test_object_win->show(); }

void cb_choice_test_object_type(Fl_Widget*, void*) {
  update_test_object_type_class();
  update_test_object_accuracy();
}

void cb_choice_test_object_dir_of_rotation(Fl_Widget*, void*) {
  std::printf("%d\n", choice_test_object_dir_of_rotation->value());
}

void cb_vi_test_object_max_torque(Fl_Widget*, void*) { update_test_object_accuracy(); }

// The order matters: clearing selects the first type and the standard's accuracy, and the two
// updates after it read just these. Accuracy comes last because it needs the type.
void cb_btn_test_object_new(Fl_Widget*, void*) {
  test_object_edit_flag = false;
  set_test_object_fields_editable(true);
  clear_test_object_fields();
  update_test_object_type_class();
  update_test_object_accuracy();
}

// Keeps the shown values as a starting point and empties the two that identify a single tool. With
// the flag false, saving adds a record and leaves the tool copied from active.
void cb_btn_test_object_copy(Fl_Widget*, void*) {
  test_object_edit_flag = false;
  set_test_object_fields_editable(true);
  inp_test_object_equipment_nr->value("");
  inp_test_object_serial->value("");
}

void cb_btn_test_object_edit(Fl_Widget*, void*) {
  test_object_edit_flag = true;
  set_test_object_fields_editable(true);
}

void cb_rb_accuracy_from_ISO6789(Fl_Widget*, void*) {
  vi_test_object_accuracy->deactivate();
  update_test_object_accuracy();
}

void cb_rb_manufacturer_accuracy(Fl_Widget*, void*) { vi_test_object_accuracy->activate(); }

// Ends editing after a cancelled entry and after a successful save, which first puts the new id
// into the field. Reloading discards what was typed and also restores which fields the type shows.
void cb_btn_test_object_abort(Fl_Widget*, void*) {
  set_test_object_fields_editable(false);
  vi_test_object_id->show();
  load_test_object(field_id(vi_test_object_id));
}

namespace {

// The tool panel's number fields as the record holds them (the panel shows
// the lever length in cm and the factors in %): a field the operator left
// as shown keeps the record's exact value. A field whose text is no number
// refuses the save with its message.
struct tool_numbers {
  double lever_length = 0, min_torque = 0, max_torque = 0, resolution = 0, accuracy = 0, peak_trigger2_factor = 0;
  std::string refusal;
};

tool_numbers read_tool_numbers() {
  tool_numbers t;
  // Pairs each field with the place its number goes, so that one loop handles them all; a new
  // number field needs a line here and a member in the struct.
  struct {
    number_input* field;
    double* value;
  } fields[] = {{vi_test_object_lever_length, &t.lever_length},
                {vi_test_object_min_torque, &t.min_torque},
                {vi_test_object_max_torque, &t.max_torque},
                {vi_test_object_resolution, &t.resolution},
                {vi_test_object_accuracy, &t.accuracy},
                {vi_test_object_peak_threshold, &t.peak_trigger2_factor}};
  for (const auto& f : fields) {
    const field_number n = optional_record_number(*f.field, 0);
    // Stops at the first refused field, so the operator gets one message at a time. The numbers
    // collected so far are incomplete, and the caller must look at refusal before using them.
    if (!n.refusal.empty()) {
      t.refusal = n.refusal;
      return t;
    }
    *f.value = n.value;
  }
  // The accuracy from the standard's table is stored as 0, and so is the
  // peak detection of a tool without a click, which shows no such field.
  if (!rb_manufacturer_accuracy->value()) t.accuracy = 0;
  // Relies on update_test_object_type_class() having set the visibility for the type now selected;
  // a number left over from another type does not get into the record.
  if (!vi_test_object_peak_threshold->visible()) t.peak_trigger2_factor = 0;
  return t;
}

}  // namespace

void cb_btn_test_object_save(Fl_Widget*, void*) {
  if (!myWZK) return;
  const int type_index = choice_test_object_type->value();
  // The index is checked against the twelve codes before use, because a choice without a selection
  // reports a negative value.
  const std::string type = type_index >= 0 && type_index < 12 ? type_class_codes[type_index] : "";
  const tool_numbers n = read_tool_numbers();
  if (!n.refusal.empty()) {
    show_alert(_(tool_refused), n.refusal);
    return;
  }
  // The id field is hidden while editing but still holds the tool that was opened. An edit uses
  // this id to name the record to be replaced.
  const int old_id = field_id(vi_test_object_id);
  trace("old_id=%d test_object_edit_flag=%d\n", old_id, test_object_edit_flag ? 1 : 0);
  const std::string equipment_number = inp_test_object_equipment_nr->value();
  const std::string serial_number = inp_test_object_serial->value();
  const std::string manufacturer = inp_test_object_manufacturer->value();
  const std::string model = inp_test_object_model->value();
  const std::string attachments = mi_test_object_attachments->value();
  const int dir_of_rotation = choice_test_object_dir_of_rotation->value();
  test_object candidate = wzk::tool_record(equipment_number, serial_number, manufacturer, model, type, dir_of_rotation,
                                           n.lever_length, n.min_torque, n.max_torque, n.resolution, attachments,
                                           n.accuracy, n.peak_trigger2_factor);
  // An edit retires the old record and stores the new one together, so a
  // failed save leaves the old tool active.
  const bool edit = test_object_edit_flag;
  // The record and the old id are captured by value as well. The lambda is mutable so that the
  // store functions can be given its copy as a modifiable object. The id returned is that of the
  // new record, also after an edit, and becomes the one the panel loads.
  save_in_background({"tool", tool_refused, tool_save_failed,
                      [](int id) {
                        vi_test_object_id->value(id);
                        btn_test_object_abort->do_callback();
                      }},
                     [candidate, edit, old_id](db_connection* db) mutable {
                       return edit ? store_replacing_tool(db, old_id, candidate) : store_new_tool(db, candidate);
                     });
}

void cb_btn_test_object_delete(Fl_Widget*, void*) {
  if (!myWZK) return;
  // Read before the question, so the id that is retired is the one shown when the button was
  // pressed.
  const int id = field_id(vi_test_object_id);
  if (!ask_yes(_("Wirklich löschen?"))) return;
  const char* const failed = N_("Das Drehmoment-Schraubwerkzeug wurde nicht gelöscht, weil die Datenbank einen Fehler "
                                "meldet. Bitte später erneut versuchen.");
  run_errand({N_("Löschen …"), mainwin, failed,
              [id, failed](const std::exception& e) {
                std::fprintf(stderr, "ERROR: tool %d was not retired: %s\n", id, e.what());
                // This exception carries a complete message of its own, so the advice to try again
                // later is left out.
                if (dynamic_cast<const record_changed_elsewhere*>(&e))
                  show_alert(e.what());
                else
                  show_alert(_(failed), e.what());
              }},
             [id](db_connection* db) -> database_errands::outcome {
               // Retires the tool and yields the id of another tool to show in its place, or 0
               // when none is left.
               const int adjacent = retire_tool(db, id);
               std::optional<test_object> next;
               // Has its own handler because the retirement is already done: an exception passing
               // out of here would reach the errand's failure handler, which reports that the tool
               // was not retired.
               try {
                 if (adjacent != 0) {
                   next.emplace();
                   next->load_with_id(db, adjacent);
                 }
               } catch (const std::exception& e) {
                 // The tool is retired; only the next one could not be shown.
                 std::fprintf(stderr, "ERROR: %s\n", e.what());
                 // emplace() has already created an object that may be half filled. Emptying it
                 // makes the closure below take the branch that loads again.
                 next.reset();
               }
               return [id, adjacent, next] {
                 if (!myWZK) return;
                 // Told in any case, before show_loaded_tool() checks whether records may change:
                 // the retirement holds even if the next tool cannot be shown during a run.
                 myWZK->note_tool_retired(id, adjacent);
                 vi_test_object_id->value(adjacent);
                 if (next) {
                   // show_loaded_tool() only builds the closure; the second pair of parentheses
                   // runs it at once.
                   show_loaded_tool(*next)();
                 } else if (adjacent != 0) {
                   // Tries the load again as an errand of its own, which reports a further failure
                   // to the operator.
                   load_test_object(adjacent);
                 } else {
                   // No tool is left to show. The field reappears when a tool is selected in the
                   // search window or an entry is aborted.
                   vi_test_object_id->hide();
                   clear_test_object_fields();
                 }
               };
             });
}

// ---- tool search window

namespace {
const char* const searching = N_("Suche …");

// The typed text is copied into the closure, since the pointer belongs to the input field and goes
// stale when its text changes.
void search_tools(test_object_search_field field, const char* typed) {
  run_errand({searching, test_object_win, search_failed, {}},
             [field, text = std::string(typed)](db_connection* db) -> database_errands::outcome {
               // Held by a shared pointer so that copying the closure does not copy the list.
               // Showing it moves the rows out, so the outcome can be used once.
               auto found = std::make_shared<std::vector<test_object>>(test_object_table::find(db, field, text));
               return [found] { to->show_found(std::move(*found)); };
             });
}
}  // namespace

void cb_btn_search_equipment_nr_number(Fl_Widget*, void*) {
  search_tools(EQUIPMENTNR, search_test_object_equipment_nr->value());
}
void cb_btn_search_serial_number(Fl_Widget*, void*) { search_tools(SERIAL, search_test_object_serial->value()); }
void cb_btn_search_manufacturer(Fl_Widget*, void*) {
  search_tools(MANUFACTURER, search_test_object_manufacturer->value());
}
void cb_btn_search_model(Fl_Widget*, void*) { search_tools(MODEL, search_test_object_model->value()); }
// Runs the button's callback instead of searching itself, so that field and button cannot drift
// apart. The other search fields do the same.
void cb_search_test_object_equipment_nr(Fl_Widget*, void*) { btn_search_equipment_nr_number->do_callback(); }
void cb_search_test_object_serial(Fl_Widget*, void*) { btn_search_serial_number->do_callback(); }
void cb_search_test_object_manufacturer(Fl_Widget*, void*) { btn_search_manufacturer->do_callback(); }
void cb_search_test_object_model(Fl_Widget*, void*) { btn_search_model->do_callback(); }
void cb_undo(Fl_Widget*, void*) { test_object_win->hide(); }
// The table reports the choice through test_object_table_selected(); guarded() is given the
// message for a failure on the way.
void cb_btn_test_object_select(Fl_Widget*, void*) {
  guarded(tool_not_loaded, [] { to->do_select_cb(); });
}

// ---- operator search window

void search_operators(const std::string& typed) {
  // Works like search_tools(), but with the name as its one search field and the operator window
  // for the notice.
  run_errand({searching, test_person_win, search_failed, {}}, [typed](db_connection* db) -> database_errands::outcome {
    auto found = std::make_shared<std::vector<test_person>>(test_person_table::find(db, NAME, typed));
    return [found] { tp->show_found(std::move(*found)); };
  });
}

void cb_btn_search_person_name(Fl_Widget*, void*) { search_operators(search_test_person_name->value()); }
void cb_search_test_person_name(Fl_Widget*, void*) { btn_search_person_name->do_callback(); }
// Closes the operator search window, not the tool one, whatever the name suggests. The operator in
// the panel stays.
void cb_btn_test_object_cancel(Fl_Widget*, void*) { test_person_win->hide(); }
void cb_btn_test_person_select(Fl_Widget*, void*) {
  guarded(operator_not_loaded, [] { tp->do_select_cb(); });
}

// ---- select callbacks of the search tables

void test_object_table_selected(int id) {
  std::printf("test_object_table_selected id=%i\n", id);
  // Set ahead of the load so that the field names the choice at once; if the load fails,
  // report_failed_tool_load() puts back the id of the tool still in use.
  vi_test_object_id->value(id);
  // The field may be hidden, for example after the last tool was retired.
  vi_test_object_id->show();
  load_test_object(id);
  test_object_win->hide();
}

// Works like the tool's counterpart: the id is shown first, the record follows when the errand
// ends, and the search window closes without waiting for it. After a failed load the field goes
// back to the controller's operator.
void test_person_table_selected(int id) {
  std::printf("test_person_table_selected id=%i\n", id);
  vi_test_person_id->value(id);
  vi_test_person_id->show();
  load_test_person(id);
  test_person_win->hide();
}
