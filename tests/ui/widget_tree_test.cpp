// The window after start-up, compared as data with the layout tables:
// every widget's place in the tree, class, geometry, label, tooltip,
// callback, activation and visibility. Runs once in German (no catalogue)
// and once in English.
#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <functional>
#include <typeindex>
#include <vector>

#include "i18n.h"
#include "window_fixture.h"
#include "wzk_gui_callbacks.h"
#include "wzk_gui_history.h"

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new window_environment);

// One expected widget together with the widgets inside it. The rows of expected_tree() fill the
// fields by position, so a field added or moved here shifts the meaning of the values in those
// rows. check() walks this structure and the real widgets side by side.
struct node {
  // Only used to label failures; it is not compared with anything.
  const char* name;                   // the global's name, or a description of an unnamed widget
  // A function rather than a pointer, so the global is read when the check runs and not when the
  // table is built. Top-level entries need it, since the test calls it to get the window; an empty
  // one would throw there.
  std::function<Fl_Widget*()> named;  // the global pointer; empty for unnamed widgets
  // Compared with the exact dynamic type, so a class derived from the expected one does not pass.
  // type_index is used because a type_info cannot be copied into a table.
  std::type_index type;
  // FLTK counts a child's position from the enclosing window, not from its panel: the operator's
  // name field at 536,211 stands 130 right of and 70 below the corner of its panel at 406,141. A
  // negative x skips the check of both x and y.
  int x, y, w, h;                     // x and y of windows are not checked (-1)
  // The German text, translated only when it is compared, so one table serves both languages.
  const char* label;                  // message id; null: no label
  const char* tooltip;                // message id; null: none
  // Only the function is compared, not its user data. With null here, a widget that has gained a
  // callback goes unnoticed.
  Fl_Callback* cb;                    // null: not checked (no callback of the window's own)
  // The widget's own flag, whatever its parents' state.
  bool active;
  // Also the widget's own flag: the two timing buttons are expected visible although the group
  // around them is hidden, and so are the widgets in the search windows that are not shown yet.
  bool visible;
  // An empty list means "do not look", not "has no children". Where children are listed, their
  // number must match exactly.
  std::vector<node> children;         // checked in creation order when given
};

// Expands to the first two fields of a node: the variable's name as text and a lambda that reads
// the variable. The cast gives the lambdas one return type whatever the widget class, and fails to
// compile for something that is not a widget.
#define W(v) #v, [] { return static_cast<Fl_Widget*>(v); }
// The null pointer leaves the function empty, so check() skips the identity test and compares only
// the widget's properties.
#define UNNAMED(d) d, nullptr

using std::type_index;
// Every number field is a number_input: it takes a decimal comma and tells empty from 0.
const type_index group = typeid(Fl_Group), input = typeid(Fl_Input), value_in = typeid(number_input),
                 value_out = typeid(Fl_Value_Output), button = typeid(Fl_Button), radio = typeid(Fl_Round_Button),
                 choice = typeid(Fl_Choice), window = typeid(Fl_Double_Window);

// Builds the expected state of the four windows right after start-up. Rows follow the order in
// which the widgets were created, not their place on the screen: the operator's save button at x
// 651 comes before the new button at x 581. A widget inserted in the layout therefore needs its
// row at the same position in the list, or the rows after it are compared with the wrong widgets.
std::vector<node> expected_tree() {
  // Shorthand for the last two flags of a row, active and then visible. "n, y" is a field that is
  // shown but locked, "y, n" a button that would work but is hidden until it is needed.
  const bool y = true, n = false;
  // The main window is the only one of the four expected to be visible. The others exist from the
  // start and are hidden, so their contents can be checked without opening them.
  return {
      {W(mainwin), window, -1, -1, 1275, 765, main_window_banner, nullptr, nullptr, y, y,
       {
           {UNNAMED("operator panel"), group, 406, 141, 350, 190, "Bearbeiter", nullptr, nullptr, y, y,
            {
                {W(inp_test_person_name), input, 536, 211, 210, 25, "Name", nullptr, nullptr, n, y, {}},
                {W(inp_test_person_supervisor), input, 536, 246, 210, 25, "Verantwortlicher", nullptr, nullptr, n, y, {}},
                {W(vi_test_person_uncertainty), value_in, 686, 281, 60, 25, "erweiterte Messunsicherheit [%]",
                 "erweiterte Messunsicherheit durch den Bediener", nullptr, n, y, {}},
                {W(btn_test_person_save), button, 651, 171, 95, 30, "speichern", nullptr, cb_btn_test_person_save, y, n, {}},
                {W(btn_test_person_new), button, 581, 171, 70, 30, "neu", nullptr, cb_btn_test_person_new, y, y, {}},
                {W(vi_test_person_id), value_in, 536, 171, 40, 30, "id", nullptr, cb_vi_test_person_id, n, y, {}},
                {W(btn_test_person_abort), button, 471, 171, 110, 30, "@undo abbrechen", nullptr, cb_btn_test_person_abort, y, n, {}},
                {W(btn_test_person_search), button, 711, 171, 35, 30, "@search", nullptr, cb_btn_test_person_search, y, y, {}},
            }},
           {UNNAMED("tool panel"), group, 3, 6, 400, 757, "Drehmoment-Schraubwerkzeug", nullptr, nullptr, y, y,
            {
                {W(vi_test_object_id), value_in, 177, 40, 40, 30, "id", nullptr, cb_vi_test_object_id, y, y, {}},
                {W(inp_test_object_equipment_nr), input, 178, 109, 210, 25, "Prüfmittelnummer", nullptr, nullptr, n, y, {}},
                {W(inp_test_object_serial), input, 178, 138, 210, 25, "Seriennummer", nullptr, nullptr, n, y, {}},
                {W(inp_test_object_manufacturer), input, 178, 168, 210, 25, "Hersteller", nullptr, nullptr, n, y, {}},
                {W(inp_test_object_model), input, 178, 197, 210, 25, "Modell", nullptr, nullptr, n, y, {}},
                {W(choice_test_object_type), choice, 178, 227, 210, 28, "DIN EN ISO 6789 Typ", nullptr, cb_choice_test_object_type, n, y, {}},
                {W(choice_test_object_dir_of_rotation), choice, 288, 427, 90, 25, "Funktionsrichtung", nullptr,
                 cb_choice_test_object_dir_of_rotation, n, y, {}},
                {W(vi_test_object_lever_length), value_in, 288, 455, 90, 25, "Hebellänge [cm]",
                 "Maß von der Messachse bis zur Mitte des Handhaltebereichs des Griffs oder des markierten "
                 "Lastangriffspunkts, es sei denn, der Kraftangriffspunkt ist markiert;", nullptr, n, y, {}},
                {W(vi_test_object_min_torque), value_in, 288, 483, 90, 25, "Unterer Grenzwert [Nm]",
                 "Unterer Grenzwert des vom Hersteller angegebenen Messbereichs TA", nullptr, n, y, {}},
                {W(vi_test_object_max_torque), value_in, 288, 512, 90, 25, "Oberer Grenzwert [Nm]",
                 "Oberer Grenzwert des vom Hersteller angegebenen Messbereichs TE", cb_vi_test_object_max_torque, n, y, {}},
                {W(vi_test_object_resolution), value_in, 288, 540, 90, 25, "Auflösung [Nm]", "Auflösung von der Anzeige r",
                 nullptr, n, y, {}},
                {W(mi_test_object_attachments), input, 22, 607, 365, 67, "Anbauteile",
                 "Kennung aller Bauteile des Drehmoment-Schraubwerkzeugs einschließlich Passstücke und "
                 "austauschbarer Aufsätze", nullptr, n, y, {}},
                {W(btn_test_object_new), button, 218, 40, 64, 30, "neu", nullptr, cb_btn_test_object_new, y, y, {}},
                {W(btn_test_object_save), button, 293, 74, 95, 30, "speichern", nullptr, cb_btn_test_object_save, y, n, {}},
                {UNNAMED("accuracy group"), group, 22, 694, 365, 59, "Höchstzulässige Abweichung", nullptr, nullptr, y, y,
                 {
                     {W(vi_test_object_accuracy), value_in, 288, 714, 55, 25, "%", nullptr, nullptr, n, y, {}},
                     {W(rb_accuracy_from_ISO6789), radio, 30, 700, 190, 25, "nach DIN EN ISO 6789",
                      "Gemäß DIN EN ISO 6789:2003-10 Kapitel 5.1.5.2", cb_rb_accuracy_from_ISO6789, n, y, {}},
                     {W(rb_manufacturer_accuracy), radio, 30, 725, 240, 25, "Herstellerangabe", nullptr,
                      cb_rb_manufacturer_accuracy, n, y, {}},
                 }},
                // The caption of the picture box is the loaded tool's type description.
                {W(cbox), typeid(cairo_device_box), 22, 289, 365, 135, "Schlüssel mit Drehstab oder Biegestab",
                 nullptr, nullptr, y, y, {}},
                {W(btn_test_object_abort), button, 178, 74, 110, 30, "@undo abbrechen", nullptr, cb_btn_test_object_abort, y, n, {}},
                {W(btn_test_object_search), button, 352, 40, 35, 30, "@search", nullptr, cb_btn_test_object_search, y, y, {}},
                {W(btn_test_object_delete), button, 8, 40, 70, 30, "löschen", nullptr, cb_btn_test_object_delete, y, y, {}},
                {W(btn_test_object_copy), button, 282, 40, 70, 30, "kopieren", nullptr, cb_btn_test_object_copy, y, y, {}},
                {W(btn_test_object_edit), button, 78, 40, 70, 30, "editieren", nullptr, cb_btn_test_object_edit, y, y, {}},
                // Tool 1 is a type I wrench: no peak threshold.
                {W(vi_test_object_peak_threshold), value_in, 287, 569, 90, 25, "Peakdetektion [%]",
                 "Zur Bestimmung ggf. das Tool \"WZK Param Check\" verwenden. Wenn 0%, wird der Parameter vom WZK "
                 "übernommen.", nullptr, n, n, {}},
            }},
           {UNNAMED("environment panel"), group, 406, 6, 350, 123, "Umgebungsbedingungen", nullptr, nullptr, y, y,
            {
                {W(vi_temperature), value_in, 685, 44, 60, 25, "Kalibriertemperatur [°C]",
                 "Erlaubter Bereich laut DIN EN ISO 6789:2003-10 6.2 18°C bis 28°C", nullptr, y, y, {}},
                {W(vi_humidity), value_in, 685, 79, 60, 25, "relative Luftfeuchte [%rH]",
                 "Erlaubter Bereich laut DIN EN ISO 6789:2003-10 6.2 max. 90%", nullptr, y, y, {}},
            }},
           {UNNAMED("torque tester panel"), group, 406, 343, 350, 420, "Messgerät", nullptr, nullptr, y, y,
            {
                {W(vo_torque_tester_id), value_in, 566, 368, 25, 25, "id", nullptr, nullptr, n, y, {}},
                {W(out_torque_tester_serial), input, 566, 403, 180, 25, "Seriennummer", nullptr, nullptr, n, y, {}},
                {W(out_torque_tester_manufacturer), input, 566, 438, 180, 25, "Hersteller", nullptr, nullptr, n, y, {}},
                {W(out_torque_tester_model), input, 566, 474, 180, 25, "Modell", nullptr, nullptr, n, y, {}},
                {W(out_torque_tester_cal_date), input, 566, 509, 180, 26, "Kalibrierdatum", nullptr, nullptr, n, y, {}},
                {W(out_torque_tester_next_cal_date), input, 566, 546, 180, 26, "Kalibrierempfehlung", nullptr, nullptr, n, y, {}},
                {W(out_torque_tester_cal_number), input, 566, 582, 180, 26, "Kalibrierschein Nr.", nullptr, nullptr, n, y, {}},
                {W(vo_torque_tester_max_torque), value_in, 676, 623, 70, 25, P_("Messgerät", "Nominalwert [Nm]"), nullptr, nullptr, n, y, {}},
                {W(vo_torque_tester_resolution), value_in, 676, 655, 70, 25, "Auflösung [Nm]", nullptr, nullptr, n, y, {}},
                {W(vo_torque_tester_uncertainty), value_in, 676, 687, 70, 25, "erweiterte Messunsicherheit [%]", nullptr,
                 nullptr, n, y, {}},
                {W(vo_torque_tester_peak_level), value_in, 676, 720, 70, 25, "Peakdetektion [%]", nullptr, nullptr, n, y, {}},
            }},
           {UNNAMED("run panel"), group, 761, 6, 510, 757, "Prüfung", nullptr, nullptr, y, y,
            {
                {W(btn_start), button, 785, 195, 110, 30, "Start", nullptr, cb_btn_start, y, y, {}},
                {W(btn_stop), button, 962, 195, 110, 30, "Stopp", nullptr, cb_btn_stop, n, y, {}},
                {W(btn_direction_cw), button, 1051, 374, 70, 70, "@+82redo", "Drehrichtung", nullptr, n, n, {}},
                {W(btn_direction_ccw), button, 920, 374, 70, 70, "@+88undo", "Drehrichtung", nullptr, n, n, {}},
                {W(btn_confirm), button, 1140, 195, 110, 30, "Bestätigung", nullptr, cb_btn_confirm, n, y, {}},
                {W(vo_nominal_value), value_out, 785, 388, 145, 60, P_("Prüfung", "Nominalwert [Nm]"), nullptr, nullptr, y, y, {}},
                {W(to_step), typeid(Fl_Output), 780, 665, 479, 30, "aktueller Schritt", nullptr, nullptr, y, n, {}},
                {W(dial_torque), typeid(Fl_Dial), 970, 359, 101, 101, nullptr, nullptr, nullptr, y, y, {}},
                {W(vo_peak_torque), value_out, 1110, 388, 145, 60, "Messwert [Nm]", nullptr, nullptr, y, y, {}},
                {W(step_progress), typeid(Fl_Progress), 850, 715, 410, 25, nullptr, nullptr, nullptr, y, n, {}},
                {W(btn_result), button, 780, 700, 481, 50, nullptr, nullptr, nullptr, y, n, {}},
                {W(vo_step_progress), value_out, 790, 715, 35, 25, "%", nullptr, nullptr, y, n, {}},
                {W(td_instruction), typeid(Fl_Text_Display), 780, 236, 480, 114, nullptr, nullptr, nullptr, y, y, {}},
                {W(rb_quick_peak), radio, 785, 40, 145, 25, "Schnellprüfung", nullptr, cb_rb_quick_peak, y, y, {}},
                {W(rb_like_6789_repeat), radio, 785, 70, 270, 75,
                 "Ablauf nach DIN EN ISO 6789 aber mit Wiederholungen bei Überschreitung der zulässigen Abweichung",
                 nullptr, cb_rb_like_6789_repeat, y, y, {}},
                {W(rb_din_6789), radio, 785, 155, 170, 25, "DIN EN ISO 6789", nullptr, cb_rb_din_6789, y, y, {}},
                {W(vi_single_peak), value_in, 1085, 40, 50, 25, P_("Prüfung", "Nominalwert [Nm]"), nullptr, nullptr, y, n, {}},
                {W(grp_rise_time), group, 1058, 70, 197, 94, "Zeitüberwachung",
                 // hidden: loading tool 1, a type I wrench, applies the procedure's rule
                 "Mindestzeitraum für die Anwendung von Drehmomentwerten für Typ II Werkzeuge", nullptr, y, n,
                 {
                     {W(rb_repeat_until_okay), radio, 1065, 87, 170, 28, "Wiederholung bis normgerecht", nullptr, nullptr, y, y, {}},
                     {W(rb_ignore_timing), radio, 1065, 128, 170, 27, "keine Wiederholung", nullptr, nullptr, y, y, {}},
                 }},
                {W(mtable), typeid(measurement_table), 785, 465, 470, 175, nullptr, nullptr, nullptr, y, n, {}},
            }},
       }},
      {W(test_object_win), window, -1, -1, 940, 645, "Werkzeugsuche", nullptr, nullptr, y, n,
       {
           {W(to), typeid(test_object_table), 9, 110, 920, 480, nullptr, nullptr, nullptr, y, y, {}},
           {W(search_test_object_equipment_nr), input, 170, 28, 210, 25, "Prüfmittelnummer", nullptr,
            cb_search_test_object_equipment_nr, y, y, {}},
           {W(search_test_object_serial), input, 170, 65, 210, 25, "Seriennummer", nullptr, cb_search_test_object_serial, y, y, {}},
           {W(search_test_object_manufacturer), input, 660, 28, 210, 25, "Hersteller", nullptr,
            cb_search_test_object_manufacturer, y, y, {}},
           {W(search_test_object_model), input, 660, 65, 210, 25, "Modell", nullptr, cb_search_test_object_model, y, y, {}},
           {W(btn_search_equipment_nr_number), button, 390, 25, 35, 30, "@search", nullptr, cb_btn_search_equipment_nr_number, y, y, {}},
           {W(btn_search_serial_number), button, 390, 62, 35, 30, "@search", nullptr, cb_btn_search_serial_number, y, y, {}},
           {W(btn_search_manufacturer), button, 880, 25, 35, 30, "@search", nullptr, cb_btn_search_manufacturer, y, y, {}},
           {W(btn_search_model), button, 880, 62, 35, 30, "@search", nullptr, cb_btn_search_model, y, y, {}},
           {W(btn_tool_history), button, 9, 605, 110, 30, "Verlauf", nullptr, cb_btn_tool_history, y, y, {}},
           {W(btn_tools_due), button, 124, 605, 140, 30, "fällig", nullptr, cb_btn_tools_due, y, y, {}},
           {UNNAMED("cancel of the tool search"), button, 715, 605, 110, 30, "@undo abbrechen", nullptr, cb_undo, y, y, {}},
           {W(btn_test_object_select), button, 835, 605, 90, 30, "wählen", nullptr, cb_btn_test_object_select, y, y, {}},
       }},
      {W(test_person_win), window, -1, -1, 670, 540, "Bearbeitersuche", nullptr, nullptr, y, n,
       {
           {W(tp), typeid(test_person_table), 20, 70, 640, 410, nullptr, nullptr, nullptr, y, y, {}},
           {W(search_test_person_name), input, 205, 23, 210, 25, "Name", nullptr, cb_search_test_person_name, y, y, {}},
           {W(btn_search_person_name), button, 425, 20, 35, 30, "@search", nullptr, cb_btn_search_person_name, y, y, {}},
           {W(btn_test_object_cancel), button, 450, 500, 110, 30, "@undo abbrechen", nullptr, cb_btn_test_object_cancel, y, y, {}},
           {W(btn_test_person_select), button, 570, 500, 90, 30, "wählen", nullptr, cb_btn_test_person_select, y, y, {}},
       }},
      {W(history_win), window, -1, -1, 800, 500, "Kalibrierverlauf", nullptr, nullptr, y, n,
       {
           {W(rh), typeid(run_history_table), 10, 10, 780, 430, nullptr, nullptr, nullptr, y, y, {}},
           {W(btn_history_certificate), button, 450, 455, 110, 30, "Zertifikat", nullptr, cb_btn_history_certificate, y, y, {}},
           {W(btn_history_curves), button, 570, 455, 110, 30, "Kurven", nullptr, cb_btn_history_curves, y, y, {}},
           {W(btn_history_close), button, 690, 455, 100, 30, "@undo schließen", nullptr, cb_btn_history_close, y, y, {}},
       }},
  };
}

// No label and an empty one look the same (a display function may have
// written an empty text into a widget without a label).
std::string text(const char* s) { return s ? s : ""; }

// Compares one widget with its row and then goes down into the children. EXPECT lines report and
// carry on, so one run shows all differing properties of a widget. An ASSERT leaves only the
// current call: the branch below it is skipped, while the caller goes on with the next sibling.
// ASSERT also requires the function to return void.
void check(const node& e, Fl_Widget* w) {
  // The traces of nested calls add up, so a failure in a field also names its panel and its
  // window. That is how widgets without a global can be found in the output.
  SCOPED_TRACE(e.name);
  // Must come before the lines that dereference w; typeid of a null widget would throw.
  ASSERT_NE(w, nullptr);
  // For a top-level window this compares the global with itself. It counts for children, where w
  // was found by its index and the global must point to that same widget.
  if (e.named) {
    EXPECT_EQ(e.named(), w) << "another widget sits in this place";
  }
  // typeid(*w) gives the class of the object, not Fl_Widget, because the class has virtual
  // functions. The streamed name shows what was found instead.
  EXPECT_TRUE(type_index(typeid(*w)) == e.type) << typeid(*w).name();
  if (e.x >= 0) {
    EXPECT_EQ(w->x(), e.x);
    EXPECT_EQ(w->y(), e.y);
  }
  // Sizes are checked for windows as well; only their position is left open, since a window
  // manager may move them.
  EXPECT_EQ(w->w(), e.w);
  EXPECT_EQ(w->h(), e.h);
  // Labels and tooltips in the current language; the picture box's caption
  // comes from the tool classification's descriptions.
  EXPECT_EQ(text(w->label()), text(e.label ? _(e.label) : nullptr));
  // Null is kept away from the translation lookup, and text() turns a missing tooltip into an
  // empty string, so the two count as equal.
  EXPECT_EQ(text(w->tooltip()), text(e.tooltip ? _(e.tooltip) : nullptr));
  if (e.cb) {
    EXPECT_EQ(w->callback(), e.cb);
  }
  // active() and visible() return unsigned flags; the comparison with 0 turns them into bool to
  // match the fields.
  EXPECT_EQ(w->active() != 0, e.active);
  EXPECT_EQ(w->visible() != 0, e.visible);
  if (e.children.empty()) return;
  // Null when the widget is not a group, which means that children were listed for a widget that
  // cannot have any.
  Fl_Group* g = w->as_group();
  ASSERT_NE(g, nullptr);
  // The loop below uses one index for both lists, so the counts must be equal before it starts;
  // with an ASSERT a mismatch cannot lead to reading past the end of the shorter one.
  ASSERT_EQ(g->children(), static_cast<int>(e.children.size()));
  for (int i = 0; i < g->children(); ++i) check(e.children[i], g->child(i));
}

// Depends on the state start-up leaves behind. The tests here share the same windows and only read
// them; one that clicked or typed could make this comparison fail, depending on the order of the
// tests.
TEST(WidgetTree, MatchesTheLayoutAfterStartUp) {
  // The windows have no common parent, so each is fetched through its own global and checked as
  // the root of its own tree.
  for (const node& top : expected_tree()) check(top, top.named());
}

// Without a catalogue the lookup returns the message id itself. Both sides are truth values: "was
// translated" must equal "runs in English", so the one line holds for both runs.
TEST(WidgetTree, TranslatedOnlyWithACatalogue) {
  // The English catalogue is loaded exactly when the test runs in English.
  EXPECT_EQ(std::string(_("Prüfung")) != "Prüfung", window_environment::english);
  // Menu entries are no widgets, so the tree comparison does not reach their labels; they are
  // sampled here.
  EXPECT_STREQ(menu_choice_test_object_dir_of_rotation[0].label(), window_environment::english ? "both" : "beide");
  EXPECT_STREQ(menu_choice_test_object_dir_of_rotation[2].label(), window_environment::english ? "CCW" : "links");
  EXPECT_STREQ(menu_choice_test_object_type[5].label(), "IIA");
  // The laboratory's name and address are never translated.
  EXPECT_STREQ(mainwin->label(),
               "Kalvimo V1.04.002 Vantrel GmbH & Co. KG, Werkstraße 12, 12345 Musterstadt, kalibrierung@example.com");
}

// Samples properties for which the layout rows have no field: colours, boxes, alignment, ranges
// and when callbacks run. It is a selection, not a check of each widget.
TEST(WidgetTree, StylesAndRanges) {
  // An index into FLTK's colour map. Fl_Color is unsigned, hence the suffix, which avoids
  // comparing signed with unsigned.
  EXPECT_EQ(mainwin->color(), 40u);
  // A window that is its own resizable scales all its children with it. An FLTK window has no
  // resizable by default, so this has to be set on purpose.
  EXPECT_TRUE(mainwin->resizable() == mainwin);
  // While a modal window is shown, FLTK keeps input from the other windows, so the records in the
  // main window cannot be changed by hand during a search.
  EXPECT_TRUE(test_object_win->modal());
  EXPECT_TRUE(test_person_win->modal());
  EXPECT_TRUE(history_win->modal());
  EXPECT_EQ(mainwin->parent(), nullptr);
  // The panel has no global of its own, so it is reached through one of its buttons. Moving the
  // button into another group would make the next lines check that group.
  Fl_Group* run_panel = btn_start->parent();
  EXPECT_EQ(run_panel->box(), FL_GLEAM_UP_BOX);
  EXPECT_EQ(run_panel->labelsize(), 18);
  EXPECT_EQ(run_panel->align(), FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
  EXPECT_EQ(btn_start->box(), FL_GLEAM_THIN_UP_BOX);
  // Pressing a radio button switches off the other radio buttons with the same parent. The type
  // and the grouping together decide which options exclude each other.
  EXPECT_EQ(rb_din_6789->type(), FL_RADIO_BUTTON);
  EXPECT_EQ(choice_test_object_type->down_box(), FL_BORDER_BOX);
  // The callback runs when another entry is picked, not when the current one is picked again.
  EXPECT_EQ(choice_test_object_type->when(), FL_WHEN_CHANGED);
  EXPECT_EQ(choice_test_object_type->value(), 0);  // tool 1 is an IA wrench
  EXPECT_EQ(vi_test_object_lever_length->align(), FL_ALIGN_LEFT | FL_ALIGN_WRAP);
  // Without FL_ALIGN_INSIDE the caption stands above the picture, flush with its right edge, and
  // wraps at the picture's width.
  EXPECT_EQ(cbox->align(), FL_ALIGN_TOP_RIGHT | FL_ALIGN_WRAP);
  // Agrees with the type choice, whose value 0 is checked above: picture and choice must show the
  // same type.
  EXPECT_EQ(cbox->id, 0);
  // The attachments field is a plain Fl_Input made multiline by its type, so the class check in
  // the tree cannot tell it from a single-line field.
  EXPECT_EQ(mi_test_object_attachments->type(), FL_MULTILINE_INPUT);
  // Like the field above, the dial gets its look from its type and not from its class.
  EXPECT_EQ(dial_torque->type(), FL_LINE_DIAL);
  // Created with -20 ... 20; the controller's first nominal value, 0, sets
  // the range to 10 x 135 / 180 either way.
  EXPECT_EQ(dial_torque->minimum(), -7.5);
  EXPECT_EQ(dial_torque->maximum(), 7.5);
  EXPECT_EQ(step_progress->selection_color(), 178u);
  EXPECT_EQ(vo_nominal_value->textsize(), 30);
  EXPECT_EQ(vo_step_progress->align(), FL_ALIGN_RIGHT);
  EXPECT_EQ(vi_test_object_id->minimum(), 1);
  EXPECT_EQ(vi_test_object_id->maximum(), 500);
  EXPECT_EQ(vi_test_person_id->maximum(), 100);
  EXPECT_EQ(vi_temperature->maximum(), 40);
  // 0.1 has no exact binary form, so this comparison allows for rounding. The dial's 7.5 and the
  // whole numbers are exact and can use EXPECT_EQ.
  EXPECT_DOUBLE_EQ(vi_temperature->step(), 0.1);
  // The search runs at Enter and not at each keystroke, so a half-typed pattern does not query the
  // database.
  EXPECT_EQ(search_test_person_name->when(), FL_WHEN_ENTER_KEY);
  EXPECT_EQ(mtable->box(), FL_THIN_DOWN_FRAME);
  EXPECT_EQ(to->when(), FL_WHEN_RELEASE);  // the window style follows the table's own
  // Start-up: the simulated torque tester resolves 0.01 Nm.
  for (Fl_Valuator* v : {static_cast<Fl_Valuator*>(vo_torque_tester_max_torque),
                         static_cast<Fl_Valuator*>(vo_torque_tester_resolution),
                         static_cast<Fl_Valuator*>(vo_peak_torque), static_cast<Fl_Valuator*>(vo_nominal_value)})
    EXPECT_DOUBLE_EQ(v->step(), 0.01);
  // Procedures: a loaded tool selects the ISO 6789 run; the timing default repeats.
  EXPECT_EQ(rb_din_6789->value(), 1);
  EXPECT_EQ(rb_quick_peak->value(), 0);
  // This button and the ISO 6789 one can both be on because the timing options sit in a group of
  // their own. Directly in the run panel they would switch the procedure buttons off.
  EXPECT_EQ(rb_repeat_until_okay->value(), 1);
  EXPECT_EQ(rb_ignore_timing->value(), 0);
}

// The expected values match the rows with id 1 that ui_station inserts for the operator, the tool
// and the torque tester. A change to those rows has to be repeated here.
TEST(WidgetTree, StartUpLoadsTheRememberedRecords) {
  EXPECT_STREQ(inp_test_person_name->value(), "Erika Mustermann");
  // Stored as the fraction 0.002 and shown in percent, so 0.002 x 100 = 0.2.
  EXPECT_DOUBLE_EQ(vi_test_person_uncertainty->value(), 0.2);
  EXPECT_EQ(vi_test_object_id->value(), 1);
  EXPECT_STREQ(inp_test_object_equipment_nr->value(), "PM-0101");
  // The row of tool 1 holds 0.42 in metres and the field shows centimetres, hence 42.
  EXPECT_DOUBLE_EQ(vi_test_object_lever_length->value(), 42);
  EXPECT_DOUBLE_EQ(vi_test_object_accuracy->value(), 6);  // from the standard's table for IA
  EXPECT_EQ(rb_accuracy_from_ISO6789->value(), 1);
  EXPECT_STREQ(out_torque_tester_serial->value(), "SIM-0001");
  EXPECT_EQ(vo_torque_tester_id->value(), 1);
  // The star is the pattern that matches every name, so the search fields start out asking for the
  // full list.
  EXPECT_STREQ(search_test_person_name->value(), "*");
  EXPECT_STREQ(search_test_object_equipment_nr->value(), "*");
  // The operator table is already filled at start-up, before its window is opened; the station has
  // one operator.
  EXPECT_EQ(tp->rows(), 1);
  // A text display only refers to its buffer, so text written to instruction_buff appears in the
  // window without another call. Replacing the display's buffer would cut that link.
  EXPECT_TRUE(td_instruction->buffer() == instruction_buff);
}

}  // namespace
