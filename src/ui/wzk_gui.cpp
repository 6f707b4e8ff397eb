// Construction of the three windows, one make_ function per panel and
// window, in creation order (which is also the focus and drawing order).
#include "wzk_gui.h"

#include "i18n.h"
#include "wzk_gui_callbacks.h"
#include "window_ending.h"
#include "wzk_gui_history.h"

// Starts out null, and window_ending.cpp tests it before each use; other code that may run before
// it is set has to do the same.
wzk* myWZK = nullptr;
Fl_Text_Buffer* instruction_buff = nullptr;
bool test_object_edit_flag = false;

// The position of an entry is the index Fl_Choice::value() works with: IA is 0, IE is 4, IIA is 5
// and IIG is 11. Inserting or reordering entries changes what a given index means. The closing
// entry with a null text ends the menu for FLTK and for translate_menu.
Fl_Menu_Item menu_choice_test_object_type[] = {
    {"IA", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},  {"IB", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {"IC", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},  {"ID", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {"IE", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},  {"IIA", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {"IIB", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0}, {"IIC", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {"IID", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0}, {"IIE", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {"IIF", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0}, {"IIG", 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0}};
// The indices are 0, 1 and 2 in this order, whatever the language. N_ only marks the German texts
// as message ids; translate_menu puts the translations in their place before the choice is given
// the array.
Fl_Menu_Item menu_choice_test_object_dir_of_rotation[] = {
    {N_("beide"), 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {N_("rechts"), 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {N_("links"), 0, 0, 0, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0}};
// One flag for each array, because translate_menu overwrites the message ids: after the first pass
// a label may be a translation, which cannot be looked up again.
bool menu_choice_test_object_type_i18n_done = false;
bool menu_choice_test_object_dir_of_rotation_i18n_done = false;

// Names and addresses are the same in every language: never translated.
const char* const main_window_banner =
    "Kalvimo V1.04.002 Vantrel GmbH & Co. KG, Werkstraße 12, 12345 Musterstadt, kalibrierung@example.com";

// The widget pointers are null until create_widgets runs, being globals without an initialiser.
// They do not own their widgets: an FLTK group deletes its children with itself, so a pointer here
// dangles once its window has been deleted.
Fl_Double_Window* mainwin;
Fl_Input* inp_test_person_name;
Fl_Input* inp_test_person_supervisor;
number_input* vi_test_person_uncertainty;
Fl_Button* btn_test_person_save;
Fl_Button* btn_test_person_new;
number_input* vi_test_person_id;
Fl_Button* btn_test_person_abort;
Fl_Button* btn_test_person_search;
number_input* vi_test_object_id;
Fl_Input* inp_test_object_equipment_nr;
Fl_Input* inp_test_object_serial;
Fl_Input* inp_test_object_manufacturer;
Fl_Input* inp_test_object_model;
Fl_Choice* choice_test_object_type;
Fl_Choice* choice_test_object_dir_of_rotation;
number_input* vi_test_object_lever_length;
number_input* vi_test_object_min_torque;
number_input* vi_test_object_max_torque;
number_input* vi_test_object_resolution;
Fl_Input* mi_test_object_attachments;
Fl_Button* btn_test_object_new;
Fl_Button* btn_test_object_save;
number_input* vi_test_object_accuracy;
Fl_Round_Button* rb_accuracy_from_ISO6789;
Fl_Round_Button* rb_manufacturer_accuracy;
cairo_device_box* cbox;
Fl_Button* btn_test_object_abort;
Fl_Button* btn_test_object_search;
Fl_Button* btn_test_object_delete;
Fl_Button* btn_test_object_copy;
Fl_Button* btn_test_object_edit;
number_input* vi_test_object_peak_threshold;
number_input* vi_temperature;
number_input* vi_humidity;
// The tester's value fields are created as number_input but kept as its base Fl_Value_Input, so
// number_input's own additions such as record_scale cannot be called through these pointers.
Fl_Value_Input* vo_torque_tester_id;
Fl_Input* out_torque_tester_serial;
Fl_Input* out_torque_tester_manufacturer;
Fl_Input* out_torque_tester_model;
Fl_Input* out_torque_tester_cal_date;
Fl_Input* out_torque_tester_next_cal_date;
Fl_Input* out_torque_tester_cal_number;
Fl_Value_Input* vo_torque_tester_max_torque;
Fl_Value_Input* vo_torque_tester_resolution;
Fl_Value_Input* vo_torque_tester_uncertainty;
Fl_Value_Input* vo_torque_tester_peak_level;
Fl_Button* btn_start;
Fl_Button* btn_stop;
Fl_Button* btn_direction_cw;
Fl_Button* btn_direction_ccw;
Fl_Button* btn_confirm;
Fl_Value_Output* vo_nominal_value;
Fl_Output* to_step;
Fl_Dial* dial_torque;
Fl_Value_Output* vo_peak_torque;
Fl_Progress* step_progress;
Fl_Button* btn_result;
Fl_Value_Output* vo_step_progress;
Fl_Text_Display* td_instruction;
Fl_Round_Button* rb_quick_peak;
Fl_Round_Button* rb_like_6789_repeat;
Fl_Round_Button* rb_din_6789;
number_input* vi_single_peak;
Fl_Group* grp_rise_time;
Fl_Round_Button* rb_repeat_until_okay;
Fl_Round_Button* rb_ignore_timing;
measurement_table* mtable;
Fl_Double_Window* test_object_win;
test_object_table* to;
Fl_Input* search_test_object_equipment_nr;
Fl_Input* search_test_object_serial;
Fl_Input* search_test_object_manufacturer;
Fl_Input* search_test_object_model;
Fl_Button* btn_search_equipment_nr_number;
Fl_Button* btn_search_serial_number;
Fl_Button* btn_search_manufacturer;
Fl_Button* btn_search_model;
Fl_Button* btn_test_object_select;
Fl_Button* btn_tool_history;
Fl_Button* btn_tools_due;

Fl_Double_Window* history_win;
run_history_table* rh;
Fl_Button* btn_history_certificate;
Fl_Button* btn_history_curves;
Fl_Button* btn_history_close;
Fl_Double_Window* test_person_win;
test_person_table* tp;
Fl_Input* search_test_person_name;
Fl_Button* btn_search_person_name;
// Sits in the operator search window, where make_test_person_window creates it. The tool search
// window's own cancel button has no pointer.
Fl_Button* btn_test_object_cancel;
Fl_Button* btn_test_person_select;

namespace {

// Without FL_ALIGN_INSIDE a label is drawn outside its widget. With left_wrap it takes the room
// between the left edge of the group and the widget and breaks into lines there, so moving a field
// to the left narrows its label.
constexpr Fl_Align left_wrap = FL_ALIGN_LEFT | FL_ALIGN_WRAP;
constexpr Fl_Align top_left = FL_ALIGN_TOP_LEFT;
constexpr Fl_Align top_left_wrap = FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP;
constexpr Fl_Align inside_left_wrap = FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
constexpr Fl_Align top_right_wrap = FL_ALIGN_TOP_RIGHT | FL_ALIGN_WRAP;

// A label or tooltip in the current language; null stays null.
const char* tr(const char* msgid) { return msgid ? _(msgid) : nullptr; }

// Translates a menu's labels in place, once per process.
void translate_menu(Fl_Menu_Item* menu, bool& done) {
  if (done) return;
  for (Fl_Menu_Item* m = menu; m->text; ++m) m->text = _(m->text);
  done = true;
}

// The constructor makes the new group FLTK's current one, so widgets created afterwards become its
// children until the caller calls end() on it. Positions of children count from the window's
// corner, not from the group's: the panel at x 406 holds name fields at x 536.
Fl_Group* panel_group(int x, int y, int w, int h, const char* label) {
  auto* g = new Fl_Group(x, y, w, h, tr(label));
  g->box(FL_GLEAM_UP_BOX);
  g->labelfont(FL_HELVETICA_BOLD);
  g->labelsize(18);
  g->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
  return g;
}

Fl_Button* push_button(int x, int y, int w, int h, const char* label, Fl_Callback* cb) {
  auto* b = new Fl_Button(x, y, w, h, tr(label));
  b->box(FL_GLEAM_THIN_UP_BOX);
  if (cb) b->callback(cb);
  return b;
}

// FL_RADIO_BUTTON switches off the other radio buttons of the same parent, so the group that is
// open when this is called decides which buttons exclude one another.
Fl_Round_Button* radio_button(int x, int y, int w, int h, const char* label, Fl_Callback* cb) {
  auto* b = new Fl_Round_Button(x, y, w, h, tr(label));
  b->type(FL_RADIO_BUTTON);
  b->down_box(FL_ROUND_DOWN_BOX);
  if (cb) b->callback(cb);
  return b;
}

Fl_Input* text_input(int x, int y, int w, int h, const char* label, Fl_Align align, bool active) {
  auto* i = new Fl_Input(x, y, w, h, tr(label));
  i->align(align);
  if (!active) i->deactivate();
  return i;
}

// Filled by position in the calls below, in the order minimum, maximum, step, tooltip, align,
// active. A new member goes at the end, or the values in the existing lists would shift. Members
// left out keep the defaults given here.
struct value_settings {
  double minimum = 0;
  double maximum = 1;
  double step = 0;
  const char* tooltip = nullptr;
  Fl_Align align = FL_ALIGN_LEFT;
  bool active = true;
};

number_input* value_input(int x, int y, int w, int h, const char* label, const value_settings& v) {
  auto* i = new number_input(x, y, w, h, tr(label));
  i->minimum(v.minimum);
  i->maximum(v.maximum);
  if (v.step) i->step(v.step);
  if (v.tooltip) i->tooltip(tr(v.tooltip));
  i->align(v.align);
  if (!v.active) i->deactivate();
  return i;
}

// A record id field loads its record when the operator presses Enter or
// leaves it, not at every keystroke ("12" would load tool 1 first).
void loads_on_enter_or_leave(number_input* id_field) { id_field->when(FL_WHEN_ENTER_KEY | FL_WHEN_RELEASE); }

// The style of the tables and the picture box.
void table_style(Fl_Widget* w, Fl_Align align) {
  w->box(FL_THIN_DOWN_FRAME);
  w->color(FL_BACKGROUND_COLOR);
  w->selection_color(FL_BACKGROUND_COLOR);
  w->labeltype(FL_NORMAL_LABEL);
  w->labelfont(FL_HELVETICA);
  w->labelsize(14);
  w->labelcolor(FL_FOREGROUND_COLOR);
  w->align(align);
  // test_object_table and test_person_table set FL_WHEN_NEVER in their constructors; this later
  // call replaces it.
  w->when(FL_WHEN_RELEASE);
}

void make_test_person_panel() {
  Fl_Group* g = panel_group(406, 141, 350, 190, N_("Bearbeiter"));
  inp_test_person_name = text_input(536, 211, 210, 25, N_("Name"), left_wrap, false);
  inp_test_person_supervisor = text_input(536, 246, 210, 25, N_("Verantwortlicher"), left_wrap, false);
  vi_test_person_uncertainty =
      value_input(686, 281, 60, 25, N_("erweiterte Messunsicherheit [%]"),
                  {0, 100, 0.1, N_("erweiterte Messunsicherheit durch den Bediener"), left_wrap, false});
  vi_test_person_uncertainty->record_scale(2);  // a fraction shown in %
  // In this row some widgets share their place: save covers x 651 to 746 and search 711 to 746,
  // abort covers 471 to 581 and the id field 536 to 576. Shown together, the one created later is
  // drawn on top, so each pair needs one of the two hidden to be fully usable.
  btn_test_person_save = push_button(651, 171, 95, 30, N_("speichern"), cb_btn_test_person_save);
  btn_test_person_new = push_button(581, 171, 70, 30, N_("neu"), cb_btn_test_person_new);
  vi_test_person_id = value_input(536, 171, 40, 30, N_("id"), {1, 100, 1, nullptr, FL_ALIGN_LEFT, false});
  vi_test_person_id->callback(cb_vi_test_person_id);
  loads_on_enter_or_leave(vi_test_person_id);
  // A word after @ at the start of a label names an FLTK symbol: here an arrow is drawn before the
  // text, while "@search" below is a picture alone. A translation has to keep the symbol's name.
  btn_test_person_abort = push_button(471, 171, 110, 30, N_("@undo abbrechen"), cb_btn_test_person_abort);
  btn_test_person_search = push_button(711, 171, 35, 30, "@search", cb_btn_test_person_search);
  g->end();
}

void make_accuracy_group() {
  // Called while the tool panel is still open, so this group becomes its child. Being a parent of
  // its own, it makes the two accuracy buttons a separate radio set.
  auto* g = new Fl_Group(22, 694, 365, 59, tr(N_("Höchstzulässige Abweichung")));
  g->box(FL_GTK_DOWN_BOX);
  g->align(top_left_wrap);
  vi_test_object_accuracy = value_input(288, 714, 55, 25, "%", {0, 20, 0.01, nullptr, FL_ALIGN_LEFT, false});
  vi_test_object_accuracy->record_scale(2);  // a fraction shown in %
  rb_accuracy_from_ISO6789 =
      radio_button(30, 700, 190, 25, N_("nach DIN EN ISO 6789"), cb_rb_accuracy_from_ISO6789);
  rb_accuracy_from_ISO6789->tooltip(tr(N_("Gemäß DIN EN ISO 6789:2003-10 Kapitel 5.1.5.2")));
  rb_accuracy_from_ISO6789->deactivate();
  rb_manufacturer_accuracy = radio_button(30, 725, 240, 25, N_("Herstellerangabe"), cb_rb_manufacturer_accuracy);
  rb_manufacturer_accuracy->deactivate();
  g->end();
}

void make_test_object_panel() {
  Fl_Group* g = panel_group(3, 6, 400, 757, N_("Drehmoment-Schraubwerkzeug"));
  // The one input of this panel created active: an id can be typed while the fields of the record
  // are still closed.
  vi_test_object_id = value_input(177, 40, 40, 30, N_("id"), {1, 500, 1, nullptr, FL_ALIGN_LEFT, true});
  vi_test_object_id->callback(cb_vi_test_object_id);
  loads_on_enter_or_leave(vi_test_object_id);
  inp_test_object_equipment_nr = text_input(178, 109, 210, 25, N_("Prüfmittelnummer"), left_wrap, false);
  inp_test_object_serial = text_input(178, 138, 210, 25, N_("Seriennummer"), left_wrap, false);
  inp_test_object_manufacturer = text_input(178, 168, 210, 25, N_("Hersteller"), left_wrap, false);
  inp_test_object_model = text_input(178, 197, 210, 25, N_("Modell"), left_wrap, false);

  choice_test_object_type = new Fl_Choice(178, 227, 210, 28, tr(N_("DIN EN ISO 6789 Typ")));
  choice_test_object_type->down_box(FL_BORDER_BOX);
  translate_menu(menu_choice_test_object_type, menu_choice_test_object_type_i18n_done);
  // Fl_Choice uses this array itself and makes no copy, so the array has to outlive the widget,
  // and it is translated before it is handed over.
  choice_test_object_type->menu(menu_choice_test_object_type);
  choice_test_object_type->align(left_wrap);
  choice_test_object_type->when(FL_WHEN_CHANGED);
  choice_test_object_type->callback(cb_choice_test_object_type);
  choice_test_object_type->deactivate();

  choice_test_object_dir_of_rotation = new Fl_Choice(288, 427, 90, 25, tr(N_("Funktionsrichtung")));
  choice_test_object_dir_of_rotation->down_box(FL_BORDER_BOX);
  translate_menu(menu_choice_test_object_dir_of_rotation, menu_choice_test_object_dir_of_rotation_i18n_done);
  choice_test_object_dir_of_rotation->menu(menu_choice_test_object_dir_of_rotation);
  choice_test_object_dir_of_rotation->callback(cb_choice_test_object_dir_of_rotation);
  choice_test_object_dir_of_rotation->deactivate();

  vi_test_object_lever_length = value_input(
      288, 455, 90, 25, N_("Hebellänge [cm]"),
      {0, 150, 0.01,
       N_("Maß von der Messachse bis zur Mitte des Handhaltebereichs des Griffs oder des markierten "
          "Lastangriffspunkts, es sei denn, der Kraftangriffspunkt ist markiert;"),
       left_wrap, false});
  // The field's 0 to 150 correspond to 0 to 1.5 in the record: 45 cm is stored as 0.45 m.
  vi_test_object_lever_length->record_scale(2);  // stored in m
  vi_test_object_min_torque =
      value_input(288, 483, 90, 25, N_("Unterer Grenzwert [Nm]"),
                  {0, 100, 0.01, N_("Unterer Grenzwert des vom Hersteller angegebenen Messbereichs TA"),
                   left_wrap, false});
  vi_test_object_max_torque =
      value_input(288, 512, 90, 25, N_("Oberer Grenzwert [Nm]"),
                  {0, 100, 0.01, N_("Oberer Grenzwert des vom Hersteller angegebenen Messbereichs TE"),
                   left_wrap, false});
  vi_test_object_max_torque->callback(cb_vi_test_object_max_torque);
  vi_test_object_resolution = value_input(288, 540, 90, 25, N_("Auflösung [Nm]"),
                                          {0, 10, 0.01, N_("Auflösung von der Anzeige r"), left_wrap, false});

  mi_test_object_attachments = new Fl_Input(22, 607, 365, 67, tr(N_("Anbauteile")));
  mi_test_object_attachments->type(FL_MULTILINE_INPUT);
  mi_test_object_attachments->tooltip(
      tr(N_("Kennung aller Bauteile des Drehmoment-Schraubwerkzeugs einschließlich Passstücke und "
            "austauschbarer Aufsätze")));
  mi_test_object_attachments->align(top_left);
  mi_test_object_attachments->deactivate();

  btn_test_object_new = push_button(218, 40, 64, 30, N_("neu"), cb_btn_test_object_new);
  btn_test_object_save = push_button(293, 74, 95, 30, N_("speichern"), cb_btn_test_object_save);
  make_accuracy_group();

  cbox = new cairo_device_box(22, 289, 365, 135, tr(N_("Klassifizierung")));
  cbox->box(FL_GTK_DOWN_BOX);
  cbox->color(FL_BACKGROUND_COLOR);
  cbox->selection_color(FL_BACKGROUND_COLOR);
  cbox->labeltype(FL_NORMAL_LABEL);
  cbox->labelfont(FL_HELVETICA);
  cbox->labelsize(14);
  cbox->labelcolor(FL_FOREGROUND_COLOR);
  cbox->align(top_right_wrap);
  cbox->when(FL_WHEN_RELEASE);

  btn_test_object_abort = push_button(178, 74, 110, 30, N_("@undo abbrechen"), cb_btn_test_object_abort);
  btn_test_object_search = push_button(352, 40, 35, 30, "@search", cb_btn_test_object_search);
  btn_test_object_delete = push_button(8, 40, 70, 30, N_("löschen"), cb_btn_test_object_delete);
  btn_test_object_copy = push_button(282, 40, 70, 30, N_("kopieren"), cb_btn_test_object_copy);
  btn_test_object_edit = push_button(78, 40, 70, 30, N_("editieren"), cb_btn_test_object_edit);
  vi_test_object_peak_threshold = value_input(
      287, 569, 90, 25, N_("Peakdetektion [%]"),
      {0, 99, 1,
       N_("Zur Bestimmung ggf. das Tool \"WZK Param Check\" verwenden. Wenn 0%, wird der Parameter vom WZK "
          "übernommen."),
       left_wrap, false});
  vi_test_object_peak_threshold->record_scale(2);  // a fraction shown in %
  g->end();
}

void make_environment_panel() {
  Fl_Group* g = panel_group(406, 6, 350, 123, N_("Umgebungsbedingungen"));
  // The field's range is wider than the permitted one in its tooltip: 35 °C lies within 0 to 40
  // but outside 18 to 28. These limits therefore do not check the standard's condition; the same
  // holds for 95 % humidity below.
  vi_temperature = value_input(
      685, 44, 60, 25, N_("Kalibriertemperatur [°C]"),
      {0, 40, 0.1, N_("Erlaubter Bereich laut DIN EN ISO 6789:2003-10 6.2 18°C bis 28°C"), left_wrap, true});
  vi_humidity = value_input(685, 79, 60, 25, N_("relative Luftfeuchte [%rH]"),
                            {0, 100, 0.1, N_("Erlaubter Bereich laut DIN EN ISO 6789:2003-10 6.2 max. 90%"),
                             left_wrap, true});
  // The room's values are entered for each run: empty is not 0.
  vi_temperature->clear_text();
  vi_humidity->clear_text();
  g->end();
}

void make_torque_tester_panel() {
  Fl_Group* g = panel_group(406, 343, 350, 420, N_("Messgerät"));
  const value_settings read_only{0, 1, 0, nullptr, FL_ALIGN_LEFT, false};
  vo_torque_tester_id = value_input(566, 368, 25, 25, N_("id"), read_only);
  out_torque_tester_serial = text_input(566, 403, 180, 25, N_("Seriennummer"), left_wrap, false);
  out_torque_tester_manufacturer = text_input(566, 438, 180, 25, N_("Hersteller"), left_wrap, false);
  out_torque_tester_model = text_input(566, 474, 180, 25, N_("Modell"), left_wrap, false);
  out_torque_tester_cal_date = text_input(566, 509, 180, 26, N_("Kalibrierdatum"), left_wrap, false);
  out_torque_tester_next_cal_date = text_input(566, 546, 180, 26, N_("Kalibrierempfehlung"), left_wrap, false);
  out_torque_tester_cal_number = text_input(566, 582, 180, 26, N_("Kalibrierschein Nr."), left_wrap, false);
  // The limits 0 and 1 do not restrict what is shown: FLTK does not clamp a value the program sets
  // with value(), so 50 Nm would appear as it is, and the inactive field takes no typing.
  const value_settings hundredths{0, 1, 0.01, nullptr, left_wrap, false};
  // The context tells this label apart from the same text in the run panel, which has the context
  // "Prüfung", so each can have its own translation.
  vo_torque_tester_max_torque = value_input(676, 623, 70, 25, P_("Messgerät", "Nominalwert [Nm]"), hundredths);
  vo_torque_tester_resolution = value_input(676, 655, 70, 25, N_("Auflösung [Nm]"), hundredths);
  vo_torque_tester_uncertainty = value_input(676, 687, 70, 25, N_("erweiterte Messunsicherheit [%]"), hundredths);
  vo_torque_tester_peak_level =
      value_input(676, 720, 70, 25, N_("Peakdetektion [%]"), {0, 1, 1, nullptr, left_wrap, false});
  g->end();
}

Fl_Value_Output* value_output(int x, int y, int w, int h, const char* label, double step) {
  auto* o = new Fl_Value_Output(x, y, w, h, tr(label));
  // FLTK derives the number of decimals from the step: with 0.01 a value of 12.5 reads 12.50, with
  // 1 a value of 45 reads 45.
  o->step(step);
  return o;
}

void make_run_panel() {
  Fl_Group* g = panel_group(761, 6, 510, 757, N_("Prüfung"));
  btn_start = push_button(785, 195, 110, 30, N_("Start"), cb_btn_start);
  btn_stop = push_button(962, 195, 110, 30, N_("Stopp"), cb_btn_stop);
  btn_stop->deactivate();
  // In an FLTK symbol label +8 enlarges the drawing by eight steps, and the next digit turns it to
  // that key's direction on the number pad: 2 is down here, 8 is up for the other button. The
  // names are no message ids, so both buttons are built without push_button, which would look them
  // up.
  btn_direction_cw = new Fl_Button(1051, 374, 70, 70, "@+82redo");
  btn_direction_cw->tooltip(tr(N_("Drehrichtung")));
  btn_direction_cw->box(FL_NO_BOX);
  btn_direction_cw->deactivate();
  btn_direction_ccw = new Fl_Button(920, 374, 70, 70, "@+88undo");
  btn_direction_ccw->tooltip(tr(N_("Drehrichtung")));
  btn_direction_ccw->box(FL_NO_BOX);
  btn_direction_ccw->deactivate();
  btn_confirm = push_button(1140, 195, 110, 30, N_("Bestätigung"), cb_btn_confirm);
  btn_confirm->deactivate();

  vo_nominal_value = value_output(785, 388, 145, 60, P_("Prüfung", "Nominalwert [Nm]"), 0.01);
  vo_nominal_value->minimum(-100);
  vo_nominal_value->maximum(100);
  vo_nominal_value->textsize(30);
  vo_nominal_value->align(top_left_wrap);

  to_step = new Fl_Output(780, 665, 479, 30, tr(N_("aktueller Schritt")));
  to_step->align(top_left);

  dial_torque = new Fl_Dial(970, 359, 101, 101);
  dial_torque->type(FL_LINE_DIAL);
  // The needle turns from 45 to 315 degrees over this range, clockwise from the bottom. For 0 the
  // angle is 45 + 270 * 20 / 40 = 180, straight up; for 10 it is 45 + 270 * 30 / 40 = 247.5.
  // Limits that are not symmetric would move the zero away from the top.
  dial_torque->minimum(-20);
  dial_torque->maximum(20);

  vo_peak_torque = value_output(1110, 388, 145, 60, N_("Messwert [Nm]"), 0.01);
  vo_peak_torque->textsize(30);
  vo_peak_torque->align(top_left_wrap);

  // Keeps FLTK's default range of 0 to 100, so its value is a percentage like the one in
  // vo_step_progress.
  step_progress = new Fl_Progress(850, 715, 410, 25);
  step_progress->selection_color(178);

  // The banner spans x 780 to 1261 and y 700 to 750, and so lies over the progress bar and the
  // percentage field, both at y 715 to 740. Which of them can be seen depends on hiding the
  // others, which is not done during construction.
  btn_result = new Fl_Button(780, 700, 481, 50);
  // A verdict longer than a line takes two, inside the banner.
  btn_result->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  vo_step_progress = value_output(790, 715, 35, 25, "%", 1);
  vo_step_progress->align(FL_ALIGN_RIGHT);

  td_instruction = new Fl_Text_Display(780, 236, 480, 114);
  td_instruction->labelsize(18);
  td_instruction->textsize(20);
  td_instruction->align(top_left);

  rb_quick_peak = radio_button(785, 40, 145, 25, N_("Schnellprüfung"), cb_rb_quick_peak);
  // Preselected. Setting value() from code runs no callback, so cb_rb_quick_peak is not called
  // here.
  rb_quick_peak->value(1);
  rb_like_6789_repeat =
      radio_button(785, 70, 270, 75,
                   N_("Ablauf nach DIN EN ISO 6789 aber mit Wiederholungen bei Überschreitung der zulässigen "
                      "Abweichung"),
                   cb_rb_like_6789_repeat);
  rb_like_6789_repeat->align(inside_left_wrap);
  rb_din_6789 = radio_button(785, 155, 170, 25, N_("DIN EN ISO 6789"), cb_rb_din_6789);
  vi_single_peak = value_input(1085, 40, 50, 25, P_("Prüfung", "Nominalwert [Nm]"), {0, 1, 0.1, nullptr, FL_ALIGN_LEFT, true});

  // A group of its own keeps the timing choice apart from the three procedure buttons: each set
  // has its own button switched on.
  grp_rise_time = new Fl_Group(1058, 70, 197, 94, tr(N_("Zeitüberwachung")));
  grp_rise_time->tooltip(tr(N_("Mindestzeitraum für die Anwendung von Drehmomentwerten für Typ II Werkzeuge")));
  grp_rise_time->box(FL_GTK_THIN_UP_BOX);
  // Neither timing button has a callback: the choice counts only where its value() is read.
  rb_repeat_until_okay = radio_button(1065, 87, 170, 28, N_("Wiederholung bis normgerecht"), nullptr);
  rb_repeat_until_okay->value(1);
  rb_repeat_until_okay->align(inside_left_wrap);
  rb_repeat_until_okay->labelsize(11);  // two lines in its height
  rb_ignore_timing = radio_button(1065, 128, 170, 27, N_("keine Wiederholung"), nullptr);
  grp_rise_time->end();

  mtable = new measurement_table(785, 465, 470, 175);
  table_style(mtable, FL_ALIGN_TOP);
  // A table is an FLTK group too, left open by its constructor; without end() the widgets created
  // next would become its children.
  mtable->end();
  mtable->hide();
  g->end();
}

void make_main_window() {
  mainwin = new Fl_Double_Window(1275, 765, main_window_banner);
  mainwin->color(40);
  mainwin->labelfont(FL_HELVETICA_BOLD);
  mainwin->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  make_test_person_panel();
  make_test_object_panel();
  make_environment_panel();
  make_torque_tester_panel();
  make_run_panel();
  // Takes the place of FLTK's default for a window, which would hide it at once; cb_mainwin_close
  // can keep it shown until work in progress has ended.
  mainwin->callback(cb_mainwin_close);
  // The zeros set no upper limit. With the window as its own resizable, all children scale with it
  // in proportion: at the minimum width of 800 the layout made for 1275 is drawn at about 0.63 of
  // its width, so long labels have to break into more lines.
  mainwin->size_range(800, 600, 0, 0, 0, 0, 0);
  mainwin->resizable(mainwin);
  mainwin->end();
}

Fl_Input* search_field(int x, int y, const char* label, Fl_Callback* cb) {
  auto* i = new Fl_Input(x, y, 210, 25, tr(label));
  // The search starts with Enter, not with each character and not on leaving the field, unlike the
  // id fields. The fixed width of 210 leaves 10 pixels to the search button beside it: 170 + 210 =
  // 380, and the button starts at 390.
  i->when(FL_WHEN_ENTER_KEY);
  i->callback(cb);
  return i;
}

void make_test_object_window() {
  test_object_win = new Fl_Double_Window(940, 645, tr(N_("Werkzeugsuche")));
  to = new test_object_table(9, 110, 920, 480);
  table_style(to, FL_ALIGN_TOP);
  to->end();
  search_test_object_equipment_nr =
      search_field(170, 28, N_("Prüfmittelnummer"), cb_search_test_object_equipment_nr);
  search_test_object_serial = search_field(170, 65, N_("Seriennummer"), cb_search_test_object_serial);
  search_test_object_manufacturer = search_field(660, 28, N_("Hersteller"), cb_search_test_object_manufacturer);
  search_test_object_model = search_field(660, 65, N_("Modell"), cb_search_test_object_model);
  btn_search_equipment_nr_number = push_button(390, 25, 35, 30, "@search", cb_btn_search_equipment_nr_number);
  btn_search_serial_number = push_button(390, 62, 35, 30, "@search", cb_btn_search_serial_number);
  btn_search_manufacturer = push_button(880, 25, 35, 30, "@search", cb_btn_search_manufacturer);
  btn_search_model = push_button(880, 62, 35, 30, "@search", cb_btn_search_model);
  btn_tool_history = push_button(9, 605, 110, 30, N_("Verlauf"), cb_btn_tool_history);
  btn_tools_due = push_button(124, 605, 140, 30, N_("fällig"), cb_btn_tools_due);
  // No pointer is kept, so the list of controls that window_errands.cpp deactivates during an
  // errand cannot contain it: the operator can still press it while a search is being waited for.
  push_button(715, 605, 110, 30, N_("@undo abbrechen"), cb_undo);
  btn_test_object_select = push_button(835, 605, 90, 30, N_("wählen"), cb_btn_test_object_select);
  // While a modal window is shown, FLTK keeps events from the program's other windows. It has to
  // be set before show().
  test_object_win->set_modal();
  test_object_win->end();
  test_object_win->resizable(test_object_win);
}

void make_test_person_window() {
  test_person_win = new Fl_Double_Window(670, 540, tr(N_("Bearbeitersuche")));
  tp = new test_person_table(20, 70, 640, 410);
  table_style(tp, FL_ALIGN_TOP);
  tp->end();
  search_test_person_name = search_field(205, 23, N_("Name"), cb_search_test_person_name);
  btn_search_person_name = push_button(425, 20, 35, 30, "@search", cb_btn_search_person_name);
  btn_test_object_cancel = push_button(450, 500, 110, 30, N_("@undo abbrechen"), cb_btn_test_object_cancel);
  btn_test_person_select = push_button(570, 500, 90, 30, N_("wählen"), cb_btn_test_person_select);
  test_person_win->set_modal();
  test_person_win->end();
  test_person_win->resizable(test_person_win);
}

// The title is set when a tool's history is shown.
void make_history_window() {
  history_win = new Fl_Double_Window(800, 500, tr(N_("Kalibrierverlauf")));
  rh = new run_history_table(10, 10, 780, 430);
  table_style(rh, FL_ALIGN_TOP);
  rh->end();
  btn_history_certificate = push_button(450, 455, 110, 30, N_("Zertifikat"), cb_btn_history_certificate);
  btn_history_curves = push_button(570, 455, 110, 30, N_("Kurven"), cb_btn_history_curves);
  btn_history_close = push_button(690, 455, 100, 30, N_("@undo schließen"), cb_btn_history_close);
  history_win->set_modal();
  history_win->end();
  history_win->resizable(history_win);
}

}  // namespace

// Has to run once, before any widget pointer is used, and after the language is chosen: labels and
// tooltips are translated as the widgets are built and do not follow a later change. A second call
// would build new windows and overwrite the pointers to the first ones. No window is shown here.
void create_widgets() {
  make_main_window();
  make_test_object_window();
  make_test_person_window();
  make_history_window();
}
