// Callbacks of the window's widgets and the functions that fill the record
// panels from the controller. Callbacks are small: they read widgets, call
// the controller and write widgets back; none lets an exception escape.
#pragma once

class Fl_Widget;

// main window: Escape and the close box; while a run goes on the operator
// is asked first
void cb_mainwin_close(Fl_Widget*, void*);
// Ends the window as its close does after "Ja": a run is stopped like with
// Stopp, then every window closes (the configuration is written on the way out).
void end_station_window();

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

// Fill the panels from the controller's records.
void load_test_person(int id);
void load_test_object(int id);
void load_torque_tester();
// Fill the panels from the records the controller holds now (a start reads
// them again from the database).
void show_test_person();
void show_test_object();
void show_reloaded_records();
// The picture, its caption and the type-dependent fields of the tool panel.
void update_test_object_type_class();
// The accuracy from the standard's table for the chosen type and upper
// limit, when the accuracy is taken from the standard.
void update_test_object_accuracy();
// The tool panel in edit mode (fields active, save and abort shown) or view mode.
void set_test_object_fields_editable(bool editable);
// Empties the tool panel for a new record.
void clear_test_object_fields();
