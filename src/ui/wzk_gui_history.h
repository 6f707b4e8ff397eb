// The tool browser's history and due list, and the history window: a
// tool's runs, a certificate written again, a run's torque curves.
#pragma once

class Fl_Widget;

// tool search window
void cb_btn_tool_history(Fl_Widget*, void*);
void cb_btn_tools_due(Fl_Widget*, void*);
// history window
void cb_btn_history_certificate(Fl_Widget*, void*);
void cb_btn_history_curves(Fl_Widget*, void*);
void cb_btn_history_close(Fl_Widget*, void*);
// The history table's select callback (a double click): the certificate again.
void history_table_selected(int run_id);

// The torque tester's recommended recalibration: the field on red when the
// date has passed, with an alert when `tell` is set. The run is not refused.
void show_torque_tester_recalibration(bool tell);
