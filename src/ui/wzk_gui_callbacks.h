// Callbacks of the window's widgets and the functions that fill the record
// panels from the controller. Callbacks are small: they read widgets, call
// the controller and write widgets back; none lets an exception escape.
#pragma once

#include <string>

class Fl_Widget;

// Record saves of this session that stored nothing (refused or failed), as
// the window showed them.
extern int unstored_record_changes;

// operator panel
void cb_btn_test_person_save(Fl_Widget*, void*);
void cb_btn_test_person_new(Fl_Widget*, void*);
void cb_vi_test_person_id(Fl_Widget*, void*);
void cb_btn_test_person_abort(Fl_Widget*, void*);
void cb_btn_test_person_search(Fl_Widget*, void*);
// tool panel
void cb_vi_test_object_id(Fl_Widget*, void*);
void cb_choice_test_object_type(Fl_Widget*, void*);
void cb_choice_test_object_dir_of_rotation(Fl_Widget*, void*);
void cb_vi_test_object_max_torque(Fl_Widget*, void*);
void cb_btn_test_object_new(Fl_Widget*, void*);
void cb_btn_test_object_save(Fl_Widget*, void*);
void cb_rb_accuracy_from_ISO6789(Fl_Widget*, void*);
void cb_rb_manufacturer_accuracy(Fl_Widget*, void*);
void cb_btn_test_object_abort(Fl_Widget*, void*);
void cb_btn_test_object_search(Fl_Widget*, void*);
void cb_btn_test_object_delete(Fl_Widget*, void*);
void cb_btn_test_object_copy(Fl_Widget*, void*);
void cb_btn_test_object_edit(Fl_Widget*, void*);
// run panel
void cb_btn_start(Fl_Widget*, void*);
void cb_btn_stop(Fl_Widget*, void*);
void cb_btn_confirm(Fl_Widget*, void*);
void cb_rb_quick_peak(Fl_Widget*, void*);
void cb_rb_like_6789_repeat(Fl_Widget*, void*);
void cb_rb_din_6789(Fl_Widget*, void*);
// tool search window
void cb_search_test_object_equipment_nr(Fl_Widget*, void*);
void cb_search_test_object_serial(Fl_Widget*, void*);
void cb_search_test_object_manufacturer(Fl_Widget*, void*);
void cb_search_test_object_model(Fl_Widget*, void*);
void cb_btn_search_equipment_nr_number(Fl_Widget*, void*);
void cb_btn_search_serial_number(Fl_Widget*, void*);
void cb_btn_search_manufacturer(Fl_Widget*, void*);
void cb_btn_search_model(Fl_Widget*, void*);
void cb_undo(Fl_Widget*, void*);
void cb_btn_test_object_select(Fl_Widget*, void*);
// operator search window
void cb_search_test_person_name(Fl_Widget*, void*);
void cb_btn_search_person_name(Fl_Widget*, void*);
void cb_btn_test_object_cancel(Fl_Widget*, void*);
void cb_btn_test_person_select(Fl_Widget*, void*);

// Select callbacks of the two search tables.
void test_object_table_selected(int id);
void test_person_table_selected(int id);

// Read a record on the window's worker (window_errands.h), hand it to the
// controller and fill its panel; a failure is shown in an alert and leaves
// the panel and the controller's record as they were.
void load_test_person(int id);
void load_test_object(int id);
// The torque tester's record: that of the connected device, else record 1.
// The operator is told when its recommended recalibration has passed and
// `tell_recalibration` is set.
void load_torque_tester(bool tell_recalibration);
// Lists the operators whose name matches (the operator's wildcards).
void search_operators(const std::string& typed);
// The torque tester panel from the controller's record.
void show_torque_tester();
// Torques are shown with the torque tester's number of decimals.
void set_torque_steps(int digits);
// Fill the panels from the records the controller holds now (a start reads
// them again from the database).
void show_test_person();
void show_test_object();
void show_reloaded_records();
// The picture, its caption and the type-dependent fields of the tool panel.
void update_test_object_type_class();
// The strip above the tool's picture that holds its caption, in pixels.
constexpr int caption_strip_height = 29;
// The caption in the largest font (14 down to 10) in which it fits that strip.
void fit_caption_above_picture();
// The accuracy from the standard's table for the chosen type and upper
// limit, when the accuracy is taken from the standard.
void update_test_object_accuracy();
// The tool panel in edit mode (fields active, save and abort shown) or view mode.
void set_test_object_fields_editable(bool editable);
// Empties the tool panel for a new record.
void clear_test_object_fields();
