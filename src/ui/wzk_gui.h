// The station's four windows: every widget that other code touches has a
// global pointer of its own, named by kind and content. create_widgets()
// builds them all once; nothing is shown until start-up shows mainwin.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Dial.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include "cairo_device_box.h"
#include "measurement_table.h"
#include "number_input.h"
#include "run_history_table.h"
#include "test_object_table.h"
#include "test_person_table.h"

// Declares the shared handles through which the program reaches its windows: widget pointers, the
// two menu arrays with their translation flags, the controller pointer and the edit flag. All of
// them are plain globals without a value until create_widgets() has run, so code that touches a
// widget must run after it. Record callbacks copy data from the controller into these widgets and
// read typed values back out of them. Hidden or deactivated widgets keep their values, and
// callbacks rely on that.
class wzk;

// ---- non-widget globals
extern wzk* myWZK;
extern Fl_Text_Buffer* instruction_buff;
// True while the tool panel edits an existing record, false for a new or copied one. Saving reads
// it to choose between replacing the old record and adding one, so whatever opens the panel for
// input must set it first.
extern bool test_object_edit_flag;

// ---- menus (translated in place once per process)
extern Fl_Menu_Item menu_choice_test_object_type[];
extern Fl_Menu_Item menu_choice_test_object_dir_of_rotation[];
extern bool menu_choice_test_object_type_i18n_done;
extern bool menu_choice_test_object_dir_of_rotation_i18n_done;

// ---- main window
extern Fl_Double_Window* mainwin;
// operator panel
extern Fl_Input* inp_test_person_name;
extern Fl_Input* inp_test_person_supervisor;
extern number_input* vi_test_person_uncertainty;
extern Fl_Button* btn_test_person_save;
extern Fl_Button* btn_test_person_new;
// Keeps its number while hidden for a new operator; aborting reads it to load the earlier operator
// again.
extern number_input* vi_test_person_id;
extern Fl_Button* btn_test_person_abort;
extern Fl_Button* btn_test_person_search;
// tool panel
extern number_input* vi_test_object_id;
extern Fl_Input* inp_test_object_equipment_nr;
extern Fl_Input* inp_test_object_serial;
extern Fl_Input* inp_test_object_manufacturer;
extern Fl_Input* inp_test_object_model;
// The selected index doubles as the index into type_class_codes, so menu entries 0 to 11 must stay
// in the order of that table. Nothing is selected for a record with an unknown type.
extern Fl_Choice* choice_test_object_type;
// The selected index itself is what goes into the tool record, so reordering the menu would change
// the meaning of stored records.
extern Fl_Choice* choice_test_object_dir_of_rotation;
extern number_input* vi_test_object_lever_length;
// Hidden for types with a fixed trigger; the value is still read on saving.
extern number_input* vi_test_object_min_torque;
extern number_input* vi_test_object_max_torque;
extern number_input* vi_test_object_resolution;
extern Fl_Input* mi_test_object_attachments;
extern Fl_Button* btn_test_object_new;
extern Fl_Button* btn_test_object_save;
// Shown in percent. With rb_accuracy_from_ISO6789 set it displays the standard's figure, and the
// record gets 0 instead.
extern number_input* vi_test_object_accuracy;
extern Fl_Round_Button* rb_accuracy_from_ISO6789;
extern Fl_Round_Button* rb_manufacturer_accuracy;
extern cairo_device_box* cbox;
extern Fl_Button* btn_test_object_abort;
extern Fl_Button* btn_test_object_search;
extern Fl_Button* btn_test_object_delete;
extern Fl_Button* btn_test_object_copy;
extern Fl_Button* btn_test_object_edit;
// Visible for type codes whose second character is I; while it is hidden, a save stores 0.
extern number_input* vi_test_object_peak_threshold;
// environment panel
extern number_input* vi_temperature;
extern number_input* vi_humidity;
// torque tester panel
extern Fl_Value_Input* vo_torque_tester_id;
extern Fl_Input* out_torque_tester_serial;
extern Fl_Input* out_torque_tester_manufacturer;
extern Fl_Input* out_torque_tester_model;
extern Fl_Input* out_torque_tester_cal_date;
extern Fl_Input* out_torque_tester_next_cal_date;
extern Fl_Input* out_torque_tester_cal_number;
extern Fl_Value_Input* vo_torque_tester_max_torque;
extern Fl_Value_Input* vo_torque_tester_resolution;
extern Fl_Value_Input* vo_torque_tester_uncertainty;
extern Fl_Value_Input* vo_torque_tester_peak_level;
// run panel
extern Fl_Button* btn_start;
extern Fl_Button* btn_stop;
extern Fl_Button* btn_direction_cw;
extern Fl_Button* btn_direction_ccw;
extern Fl_Button* btn_confirm;
extern Fl_Value_Output* vo_nominal_value;
extern Fl_Output* to_step;
extern Fl_Dial* dial_torque;
extern Fl_Value_Output* vo_peak_torque;
extern Fl_Progress* step_progress;
// Also serves as the banner that tells the operator a record is being saved.
extern Fl_Button* btn_result;
extern Fl_Value_Output* vo_step_progress;
extern Fl_Text_Display* td_instruction;
extern Fl_Round_Button* rb_quick_peak;
extern Fl_Round_Button* rb_like_6789_repeat;
extern Fl_Round_Button* rb_din_6789;
// Its limits are the maximum torque and its negative, set whenever a tool or the torque tester is
// shown.
extern number_input* vi_single_peak;
extern Fl_Group* grp_rise_time;
extern Fl_Round_Button* rb_repeat_until_okay;
extern Fl_Round_Button* rb_ignore_timing;
extern measurement_table* mtable;

// ---- tool search window
extern Fl_Double_Window* test_object_win;
extern test_object_table* to;
extern Fl_Input* search_test_object_equipment_nr;
extern Fl_Input* search_test_object_serial;
extern Fl_Input* search_test_object_manufacturer;
extern Fl_Input* search_test_object_model;
extern Fl_Button* btn_search_equipment_nr_number;
extern Fl_Button* btn_search_serial_number;
extern Fl_Button* btn_search_manufacturer;
extern Fl_Button* btn_search_model;
extern Fl_Button* btn_test_object_select;
extern Fl_Button* btn_tool_history;
extern Fl_Button* btn_tools_due;

// ---- history window of one tool
extern Fl_Double_Window* history_win;
extern run_history_table* rh;
extern Fl_Button* btn_history_certificate;
extern Fl_Button* btn_history_curves;
extern Fl_Button* btn_history_close;

// ---- operator search window
extern Fl_Double_Window* test_person_win;
extern test_person_table* tp;
extern Fl_Input* search_test_person_name;
extern Fl_Button* btn_search_person_name;
// Belongs to the operator search window in spite of its name: the callback named after it hides
// test_person_win.
extern Fl_Button* btn_test_object_cancel;
extern Fl_Button* btn_test_person_select;

// The banner in the main window's title, in every language.
extern const char* const main_window_banner;

// Builds the four windows and every widget in them; shows nothing.
void create_widgets();
