// The record panels' loading functions and the search windows' forwarding
// callbacks. The editing operations and the run panel are wired to
// callbacks that do nothing yet.
#include "wzk_gui_callbacks.h"

#include <FL/fl_ask.H>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "records.h"
#include "wzk.h"
#include "wzk_gui.h"

namespace {

// Runs a callback's work; an error the operator can do nothing about is
// shown in an alert instead of leaving the FLTK callback.
template <class F>
void guarded(F work) {
  try {
    work();
  } catch (const std::exception& e) {
    fl_alert("%s", e.what());
  }
}

int field_id(const Fl_Valuator* v) { return static_cast<int>(v->value()); }

}  // namespace

// ---- loading the panels

void load_test_person(int id) {
  static int last_id = -1;
  if (id <= 0 || !myWZK) return;
  try {
    myWZK->load_test_person(id);
    inp_test_person_name->value(myWZK->get_test_person_name().c_str());
    inp_test_person_supervisor->value(myWZK->get_test_person_supervisor().c_str());
    vi_test_person_uncertainty->value(myWZK->get_test_person_uncertainty() * 100);
    last_id = id;
  } catch (const std::exception&) {
    vi_test_person_id->value(last_id);
  }
}

namespace {
// Index of the type menu item whose label is the type/class text; a text
// that is none of the twelve selects the first item.
int type_menu_index(const std::string& type_class) {
  for (int i = 0; i < 12; ++i)
    if (type_class == type_class_codes[i]) return i;
  return 0;
}
}  // namespace

void load_test_object(int id) {
  static int last_id = -1;
  if (id <= 0 || !myWZK) return;
  try {
    myWZK->load_test_object(id);
    inp_test_object_equipment_nr->value(myWZK->get_test_object_equipment_nr().c_str());
    inp_test_object_serial->value(myWZK->get_test_object_serial().c_str());
    inp_test_object_manufacturer->value(myWZK->get_test_object_manufacturer().c_str());
    inp_test_object_model->value(myWZK->get_test_object_model().c_str());
    choice_test_object_type->value(type_menu_index(myWZK->get_test_object_type()));
    rb_din_6789->setonly();
    rb_din_6789->do_callback();
    choice_test_object_dir_of_rotation->value(myWZK->get_test_object_dir_of_rotation());
    vi_test_object_lever_length->value(myWZK->get_test_object_lever_length() * 100);
    vi_test_object_min_torque->value(myWZK->get_test_object_min_torque());
    vi_test_object_max_torque->value(myWZK->get_test_object_max_torque());
    vi_single_peak->maximum(vi_test_object_max_torque->value());
    vi_single_peak->minimum(-vi_test_object_max_torque->value());
    vi_test_object_resolution->value(myWZK->get_test_object_resolution());
    vi_test_object_peak_threshold->value(myWZK->get_test_object_peak_trigger2_factor() * 100);
    double a = myWZK->get_test_object_accuracy();
    if (a == 0) {
      rb_accuracy_from_ISO6789->setonly();
      a = myWZK->get_test_object_accuracy_from_DIN();
    } else {
      rb_manufacturer_accuracy->setonly();
    }
    vi_test_object_accuracy->value(a * 100);
    mi_test_object_attachments->value(myWZK->get_test_object_attachments().c_str());
    update_test_object_type_class();
    last_id = id;
  } catch (const std::exception&) {
    vi_test_object_id->value(last_id);
  }
}

void load_torque_tester() {
  if (!myWZK) return;
  try {
    myWZK->load_torque_tester();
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
    vi_single_peak->maximum(myWZK->get_torque_tester_max_torque());
    vi_single_peak->minimum(-myWZK->get_torque_tester_max_torque());
  } catch (const std::exception& e) {
    fl_alert("%s", e.what());
  }
}

void update_test_object_type_class() {
  int i = choice_test_object_type->value();
  if (i < 0 || i > 11) i = 0;
  char description[100];
  test_object::type_class_description_id(i, description, sizeof description);
  cbox->copy_label(description);
  cbox->update_id(i);
  // The caption sits above the box, drawn by the panel: repaint that strip.
  mainwin->damage(FL_DAMAGE_ALL, cbox->x(), cbox->y() - 30, cbox->w(), 29);
  cbox->redraw();
  const std::string t = type_class_codes[i];
  if (test_object::has_fixed_trigger(t)) vi_test_object_min_torque->hide(); else vi_test_object_min_torque->show();
  if (test_object::has_no_scale(t)) vi_test_object_resolution->hide(); else vi_test_object_resolution->show();
  if (test_object::is_screwdriver(t)) vi_test_object_lever_length->hide(); else vi_test_object_lever_length->show();
  if (t.size() > 1 && t[1] == 'I') vi_test_object_peak_threshold->show(); else vi_test_object_peak_threshold->hide();
}

// ---- operator panel

void cb_vi_test_person_id(Fl_Widget*, void*) { load_test_person(field_id(vi_test_person_id)); }
void cb_btn_test_person_search(Fl_Widget*, void*) { test_person_win->show(); }
void cb_btn_test_person_save(Fl_Widget*, void*) {}
void cb_btn_test_person_new(Fl_Widget*, void*) {}
void cb_btn_test_person_abort(Fl_Widget*, void*) {}

// ---- tool panel

void cb_vi_test_object_id(Fl_Widget*, void*) {
  if (!myWZK) return;
  guarded([] {
    const int n = myWZK->_search_active_adjacent_test_object(field_id(vi_test_object_id));
    if (n == 0) return;
    vi_test_object_id->value(n);
    load_test_object(n);
  });
}
void cb_btn_test_object_search(Fl_Widget*, void*) { test_object_win->show(); }
void cb_choice_test_object_type(Fl_Widget*, void*) {}
void cb_choice_test_object_dir_of_rotation(Fl_Widget*, void*) {}
void cb_vi_test_object_max_torque(Fl_Widget*, void*) {}
void cb_btn_test_object_new(Fl_Widget*, void*) {}
void cb_btn_test_object_save(Fl_Widget*, void*) {}
void cb_rb_accuracy_from_ISO6789(Fl_Widget*, void*) {}
void cb_rb_manufacturer_accuracy(Fl_Widget*, void*) {}
void cb_btn_test_object_abort(Fl_Widget*, void*) {}
void cb_btn_test_object_delete(Fl_Widget*, void*) {}
void cb_btn_test_object_copy(Fl_Widget*, void*) {}
void cb_btn_test_object_edit(Fl_Widget*, void*) {}

// ---- run panel

void cb_btn_start(Fl_Widget*, void*) {}
void cb_btn_stop(Fl_Widget*, void*) {}
void cb_btn_confirm(Fl_Widget*, void*) {}
void cb_rb_quick_peak(Fl_Widget*, void*) {}
void cb_rb_like_6789_repeat(Fl_Widget*, void*) {}
void cb_rb_din_6789(Fl_Widget*, void*) {}

// ---- tool search window

void cb_btn_search_equipment_nr_number(Fl_Widget*, void*) {
  guarded([] { to->search_equipment_nr(search_test_object_equipment_nr->value()); });
}
void cb_btn_search_serial_number(Fl_Widget*, void*) {
  guarded([] { to->search_serial(search_test_object_serial->value()); });
}
void cb_btn_search_manufacturer(Fl_Widget*, void*) {
  guarded([] { to->search_manufacturer(search_test_object_manufacturer->value()); });
}
void cb_btn_search_model(Fl_Widget*, void*) {
  guarded([] { to->search_model(search_test_object_model->value()); });
}
void cb_search_test_object_equipment_nr(Fl_Widget*, void*) { btn_search_equipment_nr_number->do_callback(); }
void cb_search_test_object_serial(Fl_Widget*, void*) { btn_search_serial_number->do_callback(); }
void cb_search_test_object_manufacturer(Fl_Widget*, void*) { btn_search_manufacturer->do_callback(); }
void cb_search_test_object_model(Fl_Widget*, void*) { btn_search_model->do_callback(); }
void cb_undo(Fl_Widget*, void*) { test_object_win->hide(); }
void cb_btn_test_object_select(Fl_Widget*, void*) {
  guarded([] { to->do_select_cb(); });
}

// ---- operator search window

void cb_btn_search_person_name(Fl_Widget*, void*) {
  guarded([] { tp->search_name(search_test_person_name->value()); });
}
void cb_search_test_person_name(Fl_Widget*, void*) { btn_search_person_name->do_callback(); }
void cb_btn_test_object_cancel(Fl_Widget*, void*) { test_person_win->hide(); }
void cb_btn_test_person_select(Fl_Widget*, void*) {
  guarded([] { tp->do_select_cb(); });
}

// ---- select callbacks of the search tables

void test_object_table_selected(int id) {
  std::printf("test_object_table_selected id=%i\n", id);
  vi_test_object_id->value(id);
  vi_test_object_id->show();
  load_test_object(id);
  test_object_win->hide();
}

void test_person_table_selected(int id) {
  std::printf("test_person_table_selected id=%i\n", id);
  vi_test_person_id->value(id);
  vi_test_person_id->show();
  load_test_person(id);
  test_person_win->hide();
}
