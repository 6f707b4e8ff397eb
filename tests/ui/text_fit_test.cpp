// Every text the window draws fits where it is drawn, in the language of
// WZK_TEST_LANG (the test runs in all five): a label inside its widget fits
// it, or wraps within it; a label beside or above its widget stays inside
// its panel and off the widgets around it; every entry of a choice fits the
// choice. Measured with the fonts the widgets draw with.
#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "i18n.h"
#include "pixels.h"
#include "window_fixture.h"
#include "measurement_table.h"
#include "run_history_table.h"
#include "wzk_gui_callbacks.h"
#include "wzk_gui_display.h"
#include "wzk_gui_history.h"

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new window_environment);

struct rect {
  int x, y, w, h;
  bool overlaps(const rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
  bool within(const rect& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
};

rect box_of(const Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

// Where a widget's coordinates count from: windows inside windows are not used here.
std::string name_of(const Fl_Widget* w) {
  std::string name = w->label() ? w->label() : "(no label)";
  return name + " at " + std::to_string(w->x()) + "," + std::to_string(w->y());
}

// The size of a label as FLTK draws it, wrapped at wrap_width when > 0.
void measure_label(const Fl_Widget* w, int wrap_width, int& lw, int& lh) {
  fl_font(w->labelfont(), w->labelsize());
  lw = wrap_width > 0 ? wrap_width : 0;
  lh = 0;
  fl_measure(w->label(), lw, lh, w->labeltype() != FL_NO_LABEL);
}

bool is_inside_label(const Fl_Widget* w) {
  const Fl_Align a = w->align();
  return (a & FL_ALIGN_INSIDE) || (a & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT | FL_ALIGN_TOP | FL_ALIGN_BOTTOM)) == 0;
}

class text_fit {
public:
  std::vector<std::string> faults;

  void check_tree(Fl_Widget* w) {
    if (w->label() && *w->label() && w->labeltype() != FL_NO_LABEL) check_label(w);
    if (auto* choice = dynamic_cast<Fl_Choice*>(w)) check_choice(choice);
    if (Fl_Group* g = w->as_group())
      for (int i = 0; i < g->children(); ++i) check_tree(g->child(i));
  }

private:
  void fault(const Fl_Widget* w, const std::string& what) { faults.push_back(name_of(w) + ": " + what); }

  void check_label(Fl_Widget* w) {
    if (w->as_window() && !w->parent()) return;  // a title, drawn by the window manager
    if (is_inside_label(w))
      check_inside(w);
    else
      check_outside(w);
  }

  // The room a label inside its widget has.
  static void inner_room(const Fl_Widget* w, int& W, int& H) {
    W = w->w() - Fl::box_dw(w->box());
    H = w->h() - Fl::box_dh(w->box());
    if (dynamic_cast<const Fl_Light_Button*>(w)) W -= w->labelsize() + 2 * (Fl::box_dx(w->box()) + 2);
    else if (W > 11 && (w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) W -= 6;
  }

  void check_inside(Fl_Widget* w) {
    int W, H, lw, lh;
    inner_room(w, W, H);
    measure_label(w, (w->align() & FL_ALIGN_WRAP) ? W : 0, lw, lh);
    if (lw > W) fault(w, "inside label " + std::to_string(lw) + " px wide in " + std::to_string(W) + " px");
    // A panel's title stands in its top edge; anything else must fit its height.
    if (!w->as_group() && lh > H)
      fault(w, "inside label " + std::to_string(lh) + " px high in " + std::to_string(H) + " px");
  }

  // A label beside or above its widget: inside the group that holds it and
  // off every other widget shown in that group.
  void check_outside(Fl_Widget* w) {
    Fl_Group* parent = w->parent();
    if (!parent) return;
    const Fl_Align a = w->align();
    const bool wrap = a & FL_ALIGN_WRAP;
    int lw, lh;
    rect text{};
    if (a & FL_ALIGN_TOP) {
      measure_label(w, wrap ? w->w() : 0, lw, lh);
      const int x = (a & FL_ALIGN_LEFT) ? w->x() : (a & FL_ALIGN_RIGHT) ? w->x() + w->w() - lw : w->x() + (w->w() - lw) / 2;
      text = {x, w->y() - lh, lw, lh};
    } else if (a & FL_ALIGN_BOTTOM) {
      measure_label(w, wrap ? w->w() : 0, lw, lh);
      const int x = (a & FL_ALIGN_LEFT) ? w->x() : (a & FL_ALIGN_RIGHT) ? w->x() + w->w() - lw : w->x() + (w->w() - lw) / 2;
      text = {x, w->y() + w->h(), lw, lh};
    } else if (a & FL_ALIGN_LEFT) {
      const int room = w->x() - 3 - (parent->as_window() ? 0 : parent->x());
      measure_label(w, wrap ? room : 0, lw, lh);
      text = {w->x() - 3 - lw, w->y() + (w->h() - lh) / 2, lw, lh};
    } else {  // right
      const int room = (parent->as_window() ? parent->w() : parent->x() + parent->w()) - (w->x() + w->w() + 3);
      measure_label(w, wrap ? room : 0, lw, lh);
      text = {w->x() + w->w() + 3, w->y() + (w->h() - lh) / 2, lw, lh};
    }
    const rect area = parent->as_window() ? rect{0, 0, parent->w(), parent->h()} : box_of(parent);
    if (!text.within(area)) fault(w, "label runs out of its panel");
    for (int i = 0; i < parent->children(); ++i) {
      const Fl_Widget* other = parent->child(i);
      if (other == w || !other->visible()) continue;
      if (text.overlaps(drawn_part(other))) fault(w, "label drawn over " + name_of(other));
    }
  }

  // What a widget covers: its box, but for a radio or check button only
  // its mark and its text (the rest of its box is empty).
  static rect drawn_part(const Fl_Widget* w) {
    if (!dynamic_cast<const Fl_Light_Button*>(w) || !w->label()) return box_of(w);
    int W, H, lw, lh;
    inner_room(w, W, H);
    measure_label(w, (w->align() & FL_ALIGN_WRAP) ? W : 0, lw, lh);
    return {w->x(), w->y(), w->w() - W + lw, w->h()};
  }

  void check_choice(Fl_Choice* c) {
    const int room = c->w() - Fl::box_dw(c->box()) - 20;  // the arrow's part
    fl_font(c->textfont(), c->textsize());
    for (int i = 0; i < c->size(); ++i) {
      const Fl_Menu_Item& item = c->menu()[i];
      if (!item.label()) continue;
      const int width = static_cast<int>(fl_width(item.label()));
      if (width > room)
        fault(c, std::string("entry '") + item.label() + "' " + std::to_string(width) + " px wide in " +
                     std::to_string(room) + " px");
    }
  }
};

std::string language() {
  const char* l = std::getenv("WZK_TEST_LANG");
  return l && *l ? l : "de";
}

// A look at the window: <build>/tests/ui/screenshots/text_fit_<lang>_<name>.png.
void screenshot(Fl_Window* win, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(WZK_BINARY_DIR) / "tests/ui/screenshots";
  std::filesystem::create_directories(dir);
  window_pixels shot(win);
  EXPECT_TRUE(shot.write_png((dir / ("text_fit_" + language() + "_" + name + ".png")).string()));
}

std::string faults_of(Fl_Widget* w) {
  text_fit fit;
  fit.check_tree(w);
  std::string all;
  for (const std::string& f : fit.faults) all += "\n  " + f;
  return all;
}

TEST(TextFit, EveryLabelOfEveryWindowFitsWhereItIsDrawn) {
  const struct {
    Fl_Double_Window* win;
    const char* name;
  } windows[] = {{mainwin, "main"}, {test_object_win, "tools"}, {test_person_win, "operators"}, {history_win, "history"}};
  for (const auto& w : windows) {
    EXPECT_EQ(faults_of(w.win), "") << w.name;
    if (w.win != mainwin) w.win->show();
    window_environment::settle();
    screenshot(w.win, w.name);
    if (w.win != mainwin) w.win->hide();
  }
}

// The caption of each of the twelve types fits above its picture, off the type choice.
TEST(TextFit, EveryTypesCaptionFitsAboveItsPicture) {
  const int shown = choice_test_object_type->value();
  for (int type = 0; type < 12; ++type) {
    choice_test_object_type->value(type);
    update_test_object_type_class();
    EXPECT_EQ(faults_of(cbox->parent()), "") << choice_test_object_type->text();
    // Only the strip above the picture is repainted when the type changes.
    int lw = 0, lh = 0;
    measure_label(cbox, cbox->w(), lw, lh);
    EXPECT_LE(lh, caption_strip_height) << choice_test_object_type->text() << ": " << cbox->label();
    window_environment::settle();
    screenshot(mainwin, std::string("type_") + choice_test_object_type->text());
  }
  choice_test_object_type->value(shown);
  update_test_object_type_class();
}

// Every verdict and every banner of a run's end fits the banner, on two
// lines where it must, and nothing of it is drawn beside it.
TEST(TextFit, EveryVerdictWrapsInsideTheBanner) {
  const char* texts[] = {
      N_("Kalibrierung innerhalb Toleranz"),
      N_("#Kalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten"),
      N_("*Kalibrierung außerhalb Toleranz"),
      N_("Schnellkalibrierung innerhalb Toleranz"),
      N_("*Schnellkalibrierung außerhalb Toleranz"),
      N_("Messgerät liefert keine Werte: abgebrochen"),
      N_("Kalibrierung durch Benutzer abgebrochen"),
  };
  const rect banner = box_of(btn_result);
  // The torque tester panel and the run panel beside and above the banner.
  const rect left_of_banner{0, banner.y, banner.x, banner.h};
  btn_result->hide();
  window_environment::settle();
  const window_pixels before(mainwin);
  ASSERT_TRUE(before.ok());
  int shot = 0;
  for (const char* msgid : texts) {
    SCOPED_TRACE(msgid);
    update_result(_(msgid));
    window_environment::settle();
    EXPECT_EQ(faults_of(btn_result), "");
    const window_pixels after(mainwin);
    ASSERT_TRUE(after.ok());
    // The text's ink keeps off the banner's edges: a cut line would run into them.
    const window_pixels::box ink = after.find(banner.x + 2, banner.y + 2, banner.w - 4, banner.h - 4,
                                              [](rgb c) { return c.r + c.g + c.b < 250; });
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, banner.x + 5);
    EXPECT_LE(ink.right, banner.x + banner.w - 6);
    int differing = 0;
    for (int y = left_of_banner.y; y < left_of_banner.y + left_of_banner.h; ++y)
      for (int x = left_of_banner.x; x < left_of_banner.x + left_of_banner.w; ++x)
        differing += !(after.at(x, y) == before.at(x, y));
    EXPECT_EQ(differing, 0) << "pixels beside the banner changed";
    screenshot(mainwin, "verdict_" + std::to_string(++shot));
  }
  btn_result->hide();
}

// The ink of black text inside a table cell, within its frame.
window_pixels::box text_ink(const window_pixels& shot, Fl_Table* table, Fl_Table::TableContext context, int row,
                            int col, rect& cell) {
  // The table as shown: scrolled to its start, headers on.
  const int left = table->x() + Fl::box_dx(table->box()), top = table->y() + Fl::box_dy(table->box());
  cell.y = top + (table->col_header() ? table->col_header_height() : 0);
  for (int r = 0; r < row; ++r) cell.y += table->row_height(r);
  cell.h = table->row_height(row);
  if (context == Fl_Table::CONTEXT_ROW_HEADER) {
    cell.x = left;
    cell.w = table->row_header_width();
  } else {
    cell.x = left + (table->row_header() ? table->row_header_width() : 0);
    for (int c = 0; c < col; ++c) cell.x += table->col_width(c);
    cell.w = table->col_width(col);
  }
  return shot.find(cell.x + 2, cell.y + 2, cell.w - 4, cell.h - 4, [](rgb c) { return c.r + c.g + c.b < 100; });
}

// A header shows its whole text (a five-digit run id, "-100,00 Nm"); a
// cell's text longer than its cell shows its start, not a middle piece.
TEST(TextFit, TablesShowWholeHeadersAndTheStartOfLongTexts) {
  history_run run;
  run.run_id = 12345;
  run.procedure = "ISO6789 with repeats";
  run.end_time = "2026-12-18 10:00:00";
  run.operator_name = "Erika Mustermann-Lüdenscheidt";
  run.temperature = 21.5;
  run.humidity = 45;
  run.judgement = history_run::state::judged;
  run.judged = run_verdict::within_tolerance_timing_violated;
  run.verdict = _("#Kalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten") + 1;
  run.certificate = "./PM-0101_Demo_Beam_100_2026-12-18_10-00-00.pdf";
  rh->show_history({run});
  history_win->show();
  window_environment::settle();
  {
    const window_pixels shot(history_win);
    ASSERT_TRUE(shot.ok());
    rect cell{};
    const window_pixels::box id = text_ink(shot, rh, Fl_Table::CONTEXT_ROW_HEADER, 0, 0, cell);
    ASSERT_FALSE(id.empty());
    EXPECT_GE(id.left, cell.x + 3) << "the run id is cut";
    EXPECT_LE(id.right, cell.x + cell.w - 4) << "the run id is cut";
    const window_pixels::box verdict = text_ink(shot, rh, Fl_Table::CONTEXT_CELL, 0, 5, cell);
    ASSERT_FALSE(verdict.empty());
    EXPECT_LE(verdict.left, cell.x + 6) << "the verdict does not start at its cell's start";
    EXPECT_LE(verdict.right, cell.x + cell.w - 3);
    screenshot(history_win, "history_rows");
  }
  history_win->hide();
  rh->show_history({});

  mtable->clear();
  mtable->add_nominal_value(-100);
  mtable->set_rows_cols(1, 5);
  mtable->show();
  window_environment::settle();
  {
    const window_pixels shot(mainwin);
    ASSERT_TRUE(shot.ok());
    rect cell{};
    const window_pixels::box header = text_ink(shot, mtable, Fl_Table::CONTEXT_ROW_HEADER, 0, 0, cell);
    ASSERT_FALSE(header.empty());
    EXPECT_GE(header.left, cell.x + 3) << "-100,00 Nm is cut";
    EXPECT_LE(header.right, cell.x + cell.w - 4) << "-100,00 Nm is cut";
    screenshot(mainwin, "measurement_table");
  }
  mtable->hide();
}

}  // namespace
