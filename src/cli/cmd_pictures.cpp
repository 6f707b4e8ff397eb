// wzk_cli pictures --out DIR [--force]: renders the twelve tool type pictures
// as PNG files with their code and description, one file per type/class and
// one sheet with all twelve, so that a person can review the drawings. A
// file that exists is replaced only with --force.
#include <cairo.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "args.h"
#include "cairo_print_devices.h"
#include "cli_text.h"
#include "command.h"
#include "output_files.h"
#include "records.h"

namespace {

// Draws the pictures with ids 0 to picture_count - 1, each with a caption, on cairo surfaces in
// memory and writes them as PNG files. run_pictures checks the arguments, creates the directory
// and checks all output names before the first picture is drawn. write_single and write_sheet then
// take the same path: measure with cell_height, create a surface of that size, fill it with
// draw_cell and hand it to write_png. The surface height is fixed before drawing, so measuring and
// drawing have to agree; both use the same cell_layout, font, wrap and cairo_print_id.
const std::vector<cli::option_spec> pictures_options = {
    {"out", true, CN_("directory for the PNG files (created when missing)")},
    cli::force_option(),
};

// Ids also index type_class_codes, so this must not exceed that table's length.
constexpr int picture_count = 12;
constexpr int file_width = 1200;     // pixels, one picture per file
constexpr int sheet_columns = 3;
// Includes the margins: 550 of picture and 25 on each side, so the sheet is 3 * 600 = 1800 pixels
// wide.
constexpr int sheet_cell_width = 600;
// Set after scaling, so it grows with the picture: 0.002 * 1120 = 2.24 pixels in a single file,
// 0.002 * 550 = 1.1 on the sheet.
constexpr double line_width = 0.002;  // picture widths, as in the tool panel

using surface_ptr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using context_ptr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Height of a picture in picture widths, found by drawing it once off screen.
double picture_height(int id) {
  // One pixel is enough, since only the returned height matters. No scale is set, so that height
  // stays in picture widths.
  surface_ptr scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1), cairo_surface_destroy);
  context_ptr cr(cairo_create(scratch.get()), cairo_destroy);
  return cairo_print_id(cr.get(), id);
}

std::string caption_of(int id) {
  char description[256];
  // The buffer starts uninitialised; on failure it is made an empty string, and the caption is
  // just the code and a colon.
  if (test_object::type_class_description_id(id, description, sizeof description) != 0) description[0] = '\0';
  return std::string(type_class_codes[id]) + ": " + description;
}

// A caption is broken between words so that no line is wider than `width`.
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    // Without this, end + 1 below would wrap npos to 0 and the loop would start again.
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    std::string candidate = line.empty() ? word : line + " " + word;
    cairo_text_extents_t ext;
    // Measured in the font now set on cr, so callers select the caption font first.
    cairo_text_extents(cr, candidate.c_str(), &ext);
    // A single word wider than `width` is not split; it gets a line to itself, because an empty
    // line accepts whatever comes.
    if (ext.x_advance > width && !line.empty()) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    pos = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// width + 2 * margin has to equal the width of the cell: 1120 + 80 = 1200 for a single file, 550 +
// 50 = 600 on the sheet.
struct cell_layout {
  double width;      // of the picture, pixels
  double margin;     // around picture and caption
  double font_size;  // of the caption
};

void select_caption_font(cairo_t* cr, const cell_layout& layout) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, layout.font_size);
}

// Height of a captioned picture cell, pixels.
double cell_height(cairo_t* cr, int id, const cell_layout& layout) {
  select_caption_font(cr, layout);
  std::size_t lines = wrap(cr, caption_of(id), layout.width).size();
  // With a picture height of 0.5 and two caption lines on the sheet: 50 + 275 + 16 * 3.4 = 379.4
  // pixels. The last baseline lies 0.2 + 1.3 * lines font sizes below the picture, which leaves
  // 0.6 for descenders.
  return 2 * layout.margin + picture_height(id) * layout.width + layout.font_size * (0.8 + 1.3 * lines);
}

// Draws picture and caption with the cell's top left corner at (left, top).
void draw_cell(cairo_t* cr, int id, double left, double top, const cell_layout& layout) {
  cairo_save(cr);
  cairo_translate(cr, left + layout.margin, top + layout.margin);
  // Makes one unit a picture width, the unit cairo_print_id draws in and returns.
  cairo_scale(cr, layout.width, layout.width);
  cairo_set_line_width(cr, line_width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double h = cairo_print_id(cr, id);
  // Drops the scale, so that the caption is placed in pixels.
  cairo_restore(cr);

  cairo_save(cr);
  select_caption_font(cr, layout);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double y = top + layout.margin + h * layout.width + layout.font_size * 1.5;
  for (const std::string& line : wrap(cr, caption_of(id), layout.width)) {
    cairo_move_to(cr, left + layout.margin, y);
    cairo_show_text(cr, line.c_str());
    y += layout.font_size * 1.3;
  }
  cairo_restore(cr);
}

surface_ptr white_surface(int width, int height) {
  surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  context_ptr cr(cairo_create(surface.get()), cairo_destroy);
  // A new image surface is all zeros, which is black in RGB24.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  return surface;
}

// Cairo delivers the PNG in pieces, so each is appended; the explicit length keeps the zero bytes
// in the data.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The PNG is made in memory and written as a whole new file (or over one
// with --force).
void write_png(cairo_surface_t* surface, const std::filesystem::path& file, existing_file policy) {
  cairo_surface_flush(surface);
  // Cairo calls report no errors themselves; a surface that could not be created shows up here,
  // before any file is touched.
  cairo_status_t status = cairo_surface_status(surface);
  std::string png;
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(surface, append_to_string, &png);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + file.string() + ": " + cairo_status_to_string(status));
  write_whole_file(file.string(), png, policy);
  std::cout << file.string() << "\n";
}

// Used for both the check in run_pictures and the writing, so the two cannot name different files.
std::filesystem::path single_file(int id, const std::filesystem::path& dir) {
  return dir / (std::string(type_class_codes[id]) + ".png");
}

std::filesystem::path sheet_file(const std::filesystem::path& dir) { return dir / "sheet.png"; }

// A measuring context for text before the real surface exists.
context_ptr measuring_context(surface_ptr& holder) {
  holder.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  return context_ptr(cairo_create(holder.get()), cairo_destroy);
}

void write_single(int id, const std::filesystem::path& dir, existing_file policy) {
  const cell_layout layout{file_width - 80.0, 40.0, 26.0};
  // A function pointer deleter has to be given at construction, even for an empty holder.
  surface_ptr scratch(nullptr, cairo_surface_destroy);
  context_ptr measure = measuring_context(scratch);
  // Rounds up so the bottom is not cut off: 700.2 becomes 701, while 700.0 stays 700.
  int height = static_cast<int>(cell_height(measure.get(), id, layout) + 0.999);
  surface_ptr surface = white_surface(file_width, height);
  context_ptr cr(cairo_create(surface.get()), cairo_destroy);
  draw_cell(cr.get(), id, 0, 0, layout);
  write_png(surface.get(), single_file(id, dir), policy);
}

void write_sheet(const std::filesystem::path& dir, existing_file policy) {
  const cell_layout layout{sheet_cell_width - 50.0, 25.0, 16.0};
  surface_ptr scratch(nullptr, cairo_surface_destroy);
  context_ptr measure = measuring_context(scratch);
  std::vector<double> row_heights;
  for (int id = 0; id < picture_count; ++id) {
    // Starts a row at ids 0, 3, 6 and 9; back() below needs it. A row becomes as high as its
    // tallest cell, so cells of 300, 320 and 310 give 320.
    if (id % sheet_columns == 0) row_heights.push_back(0);
    row_heights.back() = std::max(row_heights.back(), cell_height(measure.get(), id, layout));
  }
  double total = 0;
  for (double h : row_heights) total += h;
  surface_ptr surface = white_surface(sheet_columns * sheet_cell_width, static_cast<int>(total + 0.999));
  context_ptr cr(cairo_create(surface.get()), cairo_destroy);
  double top = 0;
  for (int id = 0; id < picture_count; ++id) {
    int row = id / sheet_columns, column = id % sheet_columns;
    draw_cell(cr.get(), id, column * sheet_cell_width, top, layout);
    // Only the last column moves down, so a row's cells share one top. Id 5 is row 1, column 2:
    // drawn at x = 1200, then row_heights[1] is added.
    if (column == sheet_columns - 1) top += row_heights[row];
  }
  write_png(surface.get(), sheet_file(dir), policy);
}

int run_pictures(const std::vector<std::string>& argv) {
  cli::args a(argv, pictures_options);
  if (a.help_requested) {
    std::cout << cli::usage_text("pictures", CN_("render the twelve tool type pictures as PNG files"), pictures_options);
    return cli::EXIT_OK;
  }
  if (!a.positionals.empty()) throw cli::usage_error("unexpected argument '" + a.positionals.front() + "'");
  std::filesystem::path dir = a.str("out");
  if (dir.empty()) throw cli::usage_error("--out needs a directory name");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The second test catches a path that gave no error but is not a directory.
  if (ec || !std::filesystem::is_directory(dir))
    throw std::runtime_error("cannot create directory " + dir.string() + (ec ? ": " + ec.message() : ""));
  std::vector<std::string> files;
  for (int id = 0; id < picture_count; ++id) files.push_back(single_file(id, dir).string());
  files.push_back(sheet_file(dir).string());
  cli::refuse_existing_outputs(a, files);
  const existing_file policy = cli::output_policy(a);
  for (int id = 0; id < picture_count; ++id) write_single(id, dir, policy);
  write_sheet(dir, policy);
  return cli::EXIT_OK;
}

const cli::command_registration pictures_registration(
    "pictures", CN_("render the twelve tool type pictures as PNG files for review"), run_pictures);

}  // namespace
