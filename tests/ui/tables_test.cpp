// The measurement table and the two search tables on real widgets: cell
// texts and colours as drawn, searches on a real database file, choosing.
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "database_file.h"
#include "measurement_table.h"
#include "pixels.h"
#include "test_object_table.h"
#include "test_person_table.h"
#include "ui_station.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

// The tables with their cell geometry opened up for reading pixels.
struct open_measurement_table : measurement_table {
  using measurement_table::measurement_table;
  using Fl_Table::find_cell;
};
// Fl_Table_Row keeps find_cell protected; the using-declaration makes it public here, so a test
// can turn a row and column into pixel coordinates without changing the table class itself.
struct open_test_object_table : test_object_table {
  using test_object_table::test_object_table;
  using Fl_Table_Row::find_cell;
};

// ---- measurement table

TEST(MeasurementTable, EmptyCellsShowDashesOnWhite) {
  // An FLTK table is a group and stays the current one after construction. Without end(), widgets
  // created next would become its children.
  measurement_table t(0, 0, 470, 175);
  t.end();
  t.set_rows_cols(2, 3);
  EXPECT_STREQ(t.cell_text(0, 0), "---");
  EXPECT_STREQ(t.cell_text(1, 2), "---");
  EXPECT_EQ(t.cell_color(1, 2), FL_WHITE);
  // Unlike an empty cell, which has its dashes, a row without a nominal value returns a null
  // pointer, so callers must not treat the result as a string unchecked.
  EXPECT_EQ(t.row_header_text(0), nullptr);  // no nominal value known: blank header
  EXPECT_STREQ(t.col_header_text(0), "1");
  EXPECT_STREQ(t.col_header_text(2), "3");
}

TEST(MeasurementTable, ConstructedWithOneRowAndColumn) {
  measurement_table t(0, 0, 470, 175);
  t.end();
  EXPECT_EQ(t.rows(), 1);
  EXPECT_EQ(t.cols(), 1);
  EXPECT_EQ(t.row_header_width(), 90);
  EXPECT_EQ(t.row_height(0), 25);
  EXPECT_EQ(t.col_width(0), 70);
  EXPECT_EQ(t.digits, 2);
}

// Values are placed by their index: with 5 columns the 7th value has index 6, and 6 / 5 gives row
// 1, 6 % 5 gives column 1. It is 1.0 + 6, shown as 7.00. The next one, index 7, lands in row 1,
// column 2.
TEST(MeasurementTable, ValuesFillRowAfterRow) {
  measurement_table t(0, 0, 470, 175);
  t.end();
  for (double nom : {4.0, 12.0, 20.0}) t.add_nominal_value(nom);
  t.set_rows_cols(3, 5);
  for (int i = 0; i < 7; ++i) t.add_measurement(1.0 + i, false, FL_WHITE);
  // The 7th value sits in the second row under the column header 2.
  EXPECT_STREQ(t.cell_text(1, 1), "7.00");
  EXPECT_STREQ(t.col_header_text(1), "2");
  EXPECT_STREQ(t.cell_text(1, 2), "---");
  EXPECT_STREQ(t.row_header_text(2), "20.00 Nm");
  t.add_measurement(20.5, false, FL_WHITE);
  EXPECT_STREQ(t.cell_text(1, 2), "20.50");
}

// The second argument marks a value for replacement. 11.5 is marked, so 10.1 overwrites it in
// column 1 instead of going to column 2.
TEST(MeasurementTable, ARepeatReplacesTheRedValueInPlace) {
  measurement_table t(0, 0, 470, 175);
  t.end();
  t.add_nominal_value(10);
  t.set_rows_cols(1, 5);
  t.add_measurement(10.0, false, FL_WHITE);
  t.add_measurement(11.5, true, FL_RED);
  EXPECT_STREQ(t.cell_text(0, 1), "11.50");
  EXPECT_EQ(t.cell_color(0, 1), FL_RED);
  t.add_measurement(10.1, false, FL_WHITE);
  EXPECT_STREQ(t.cell_text(0, 1), "10.10");
  EXPECT_EQ(t.cell_color(0, 1), FL_WHITE);
  // Three calls leave two entries in both lists: values and colours share an index and must grow
  // and be replaced together.
  EXPECT_EQ(t.peak_values.size(), 2u);
  EXPECT_EQ(t.colors.size(), 2u);
}

TEST(MeasurementTable, ANewRunAfterAStopAppends) {
  measurement_table t(0, 0, 470, 175);
  t.end();
  t.set_rows_cols(2, 5);
  t.add_measurement(11.5, true, FL_RED);  // marked for replacement, then the run stopped
  // clear() has to forget the pending replacement along with the values; the 9.9 that follows must
  // become entry 0 of a new series.
  t.clear();
  EXPECT_TRUE(t.nominal_values.empty());
  EXPECT_EQ(t.rows(), 2);  // the counts stay until the next plan sets them
  EXPECT_EQ(t.cols(), 5);
  t.add_measurement(9.9, false, FL_WHITE);
  EXPECT_EQ(t.peak_values.size(), 1u);
  EXPECT_STREQ(t.cell_text(0, 0), "9.90");
}

TEST(MeasurementTable, CellsAreDrawnInTheirColours) {
  Fl_Double_Window win(500, 200);
  // Created with new while win is the current group, so the table becomes its child and the
  // window's destructor deletes it.
  auto* t = new open_measurement_table(10, 10, 470, 175);
  // A table background other than white keeps a cell that was not painted from passing as a white
  // one.
  t->color(FL_BACKGROUND_COLOR);
  t->end();
  win.end();
  t->add_nominal_value(20);
  t->set_rows_cols(1, 3);
  t->add_measurement(20.0, false, FL_WHITE);
  t->add_measurement(23.0, true, FL_RED);
  win.show();
  // show() does not draw at once; the drawing comes with later events, so the display must settle
  // before the pixels are read.
  settle_display();
  window_pixels px(&win);
  ASSERT_TRUE(px.ok());
  int X, Y, W, H;
  // Column 0 holds the accepted value, column 1 the red one and column 2 nothing, which must still
  // be painted white.
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(t->find_cell(Fl_Table::CONTEXT_CELL, 0, c, X, Y, W, H), 0);
    const rgb expected = fltk_rgb(c == 1 ? FL_RED : FL_WHITE);
    EXPECT_EQ(px.at(X + 3, Y + 3), expected) << "cell " << c;
  }
  // Value texts are dark on their background.
  ASSERT_EQ(t->find_cell(Fl_Table::CONTEXT_CELL, 0, 0, X, Y, W, H), 0);
  // The inset of one pixel keeps the cell's border out of the search, so a dark pixel found here
  // belongs to the text.
  EXPECT_FALSE(px.find(X + 1, Y + 1, W - 2, H - 2, [](rgb p) { return p.r < 100 && p.g < 100; }).empty());
  win.hide();
}

// ---- search tables

struct search_tables : ::testing::Test {
  // The fixture's members are destroyed after TearDown(), so the database is closed before the
  // station removes its directory.
  ui_station station;
  db_connection* db = nullptr;
  // The rows the window's errand would read, shown in the table.
  void search(test_object_table& t, test_object_search_field field, const char* typed) {
    t.show_found(test_object_table::find(db, field, typed));
  }
  void search(test_person_table& t, const char* typed) { t.show_found(test_person_table::find(db, NAME, typed)); }
  void TearDown() override { close_station_database(db); }
  void SetUp() override {
    // These rows join the two tools and the operator the station inserts itself. The second value
    // of a tool is 0 for the retired one and 1 for the others.
    station.sql(
        "INSERT INTO test_object VALUES (7, 1, 'PM-0107', 'S-7', 'Acme', 'A model whose name is longer than "
        "thirty-nine characters', 'II', 'C', 1, 0.3, 5, 50, 0.1, '', 0, 0);"
        "INSERT INTO test_object VALUES (1234, 1, 'PM-01234', 'S-1234', 'Acme', 'Big', 'I', 'B', 0, 1.2, 100, "
        "500, 1, '', 0, 0);"
        "INSERT INTO test_object VALUES (9, 0, 'PM-0109 (retired)', 'S-9', 'Acme', 'Old', 'I', 'A', 0, 0.3, 5, "
        "50, 0.1, '', 0, 0);"
        "INSERT INTO test_person (id, name, supervisor, uncertainty) VALUES (2, 'Hans Meier', 'Max', 0.015);");
    db = open_station_database(station.path("kalvimo.db"));
  }
};

// The select callback here is a plain function and cannot capture, so the id goes through a
// global. It outlives a test; 0 is no record's id in this data and stands for "nothing chosen".
int chosen_id = 0;
void remember(int id) { chosen_id = id; }

TEST_F(search_tables, StarListsEveryActiveTool) {
  test_object_table t(0, 0, 920, 480);
  t.end();
  search(t, EQUIPMENTNR, "*");
  ASSERT_EQ(t.rows(), 4);  // 1, 2, 7, 1234; the retired 9 is not listed
  for (const test_object& o : t.vto) EXPECT_NE(o.id, 9);
}

TEST_F(search_tables, CellsOfAToolRow) {
  test_object_table t(0, 0, 920, 480);
  t.end();
  search(t, SERIAL, "S-7");
  ASSERT_EQ(t.rows(), 1);
  // Ids are padded to three digits but not cut: 7 gives 007 and 1234 stays whole.
  EXPECT_STREQ(t.row_header_text(0), "007:");
  EXPECT_STREQ(t.cell_text(0, 0), "PM-0107");
  EXPECT_STREQ(t.cell_text(0, 2), "Acme");
  // The cell keeps the first 39 characters, which here end in "than thirt". Comparing as
  // std::string compares contents, not pointers.
  EXPECT_EQ(std::string(t.cell_text(0, 3)), std::string("A model whose name is longer than thirty-nine").substr(0, 39));
  EXPECT_STREQ(t.cell_text(0, 4), "IIC");
  EXPECT_STREQ(t.cell_text(0, 5), "50.00");
  EXPECT_STREQ(t.col_header_text(0), "Prüfmittelnr.");
  EXPECT_STREQ(t.col_header_text(5), "Max. [Nm]");
  search(t, MODEL, "Big");
  ASSERT_EQ(t.rows(), 1);
  EXPECT_STREQ(t.row_header_text(0), "1234:");
}

TEST_F(search_tables, QuestionMarkMatchesOneCharacter) {
  test_object_table t(0, 0, 920, 480);
  t.end();
  search(t, EQUIPMENTNR, "PM-010?");
  ASSERT_EQ(t.rows(), 3);  // PM-0101, PM-0102, PM-0107; not PM-01234
  // Tools 7 and 1234 match; the retired 9 is from Acme too but stays out.
  search(t, MANUFACTURER, "Ac?e");
  EXPECT_EQ(t.rows(), 2);
}

TEST_F(search_tables, ChoosingHandsTheSelectedRecordOn) {
  test_object_table t(0, 0, 920, 480);
  t.end();
  t.set_select_cb(remember);
  search(t, MANUFACTURER, "Acme");
  ASSERT_EQ(t.rows(), 2);
  chosen_id = 0;
  t.do_select_cb();  // nothing selected: nothing chosen
  EXPECT_EQ(chosen_id, 0);
  t.select_row(1);
  t.do_select_cb();
  // Compared through vto, so the test does not depend on the order in which the search returns the
  // two tools.
  EXPECT_EQ(chosen_id, t.vto[1].id);
  // Row 1 was selected before this search. With no rows left, the old selection must not hand on a
  // record.
  search(t, MODEL, "no such model");
  EXPECT_EQ(t.rows(), 0);
  chosen_id = 0;
  t.do_select_cb();
  EXPECT_EQ(chosen_id, 0);
}

TEST_F(search_tables, SelectedRowsAreYellow) {
  Fl_Double_Window win(940, 500);
  auto* t = new open_test_object_table(9, 10, 920, 480);
  t->color(FL_BACKGROUND_COLOR);
  t->end();
  win.end();
  search(*t, EQUIPMENTNR, "*");
  t->select_row(2);
  win.show();
  settle_display();
  window_pixels px(&win);
  ASSERT_TRUE(px.ok());
  int X, Y, W, H;
  // Column 1 is sampled in the selected row and in the row above it, so a highlight spilling over
  // to a neighbour would show.
  ASSERT_EQ(t->find_cell(Fl_Table::CONTEXT_CELL, 2, 1, X, Y, W, H), 0);
  EXPECT_EQ(px.at(X + 2, Y + 2), fltk_rgb(FL_YELLOW));
  ASSERT_EQ(t->find_cell(Fl_Table::CONTEXT_CELL, 1, 1, X, Y, W, H), 0);
  EXPECT_EQ(px.at(X + 2, Y + 2), fltk_rgb(FL_WHITE));
  win.hide();
}

TEST_F(search_tables, OperatorsByName) {
  test_person_table t(0, 0, 640, 410);
  t.end();
  t.set_select_cb(remember);
  search(t, "*");
  ASSERT_EQ(t.rows(), 2);
  search(t, "Hans M?ier");
  ASSERT_EQ(t.rows(), 1);
  EXPECT_STREQ(t.row_header_text(0), "002:");
  EXPECT_STREQ(t.cell_text(0, 0), "Hans Meier");
  EXPECT_STREQ(t.cell_text(0, 1), "Max");
  // The uncertainty is stored as a fraction and shown in percent: 0.015 becomes 1.5 %.
  EXPECT_STREQ(t.cell_text(0, 2), "1.5 %");
  EXPECT_STREQ(t.col_header_text(2), "Messunsicherheit");
  t.select_row(0);
  t.do_select_cb();
  EXPECT_EQ(chosen_id, 2);
}

}  // namespace
