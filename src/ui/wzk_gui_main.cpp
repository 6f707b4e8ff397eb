#include "wzk_gui_main.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app_icon.h"
#include "database_file.h"
#include "dialogs.h"
#include "gui_config.h"
#include "i18n.h"
#include "lang.h"
#include "program_log.h"
#include "start_checks.h"
#include "station_dir.h"
#include "window_ending.h"
#include "window_errands.h"
#include "wzk_build_info.h"
#include "wzk.h"
#include "wzk_gui.h"
#include "wzk_gui_callbacks.h"
#include "wzk_gui_history.h"
#include "wzk_gui_display.h"
#include "wzk_gui_run.h"

namespace {

const char* const config_file = "wzk_gui.conf";

void print_usage(std::FILE* to) {
  std::fputs(_("Aufruf: wzk_gui [--station VERZEICHNIS] [SPRACHE | WERKZEUG-ID SIMULATIONSDATEI]\n"
               "  SPRACHE                        de, en, fr, es oder it (sonst die der Umgebung)\n"
               "  WERKZEUG-ID SIMULATIONSDATEI   ein Lauf des Werkzeugs WERKZEUG-ID auf einer Simulationsdatei\n"
               "  --station VERZEICHNIS          das Verzeichnis der Station (wzk_gui.conf, Datenbank, logfiles)\n"
               "  --version                      die Version\n"
               "  --help                         dieser Text\n"),
             to);
}

// The arguments after the program's own options: --station DIR (or
// --station=DIR) names the station directory; the rest keeps its positions.
struct gui_arguments {
  std::vector<char*> rest;  // argv[0] and the positional arguments
  std::string station;
  bool version = false;
  bool help = false;
  bool station_without_dir = false;
};

gui_arguments read_arguments(int argc, char** argv) {
  gui_arguments a;
  a.rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--version") {
      a.version = true;
    } else if (word == "--help" || word == "-h") {
      a.help = true;
    } else if (word == "--station") {
      if (i + 1 < argc && argv[i + 1][0]) {
        a.station = argv[++i];
      } else {
        a.station_without_dir = true;
      }
    } else if (word.rfind("--station=", 0) == 0) {
      a.station = word.substr(10);
      a.station_without_dir = a.station.empty();
    } else {
      a.rest.push_back(argv[i]);
    }
  }
  return a;
}

// The simulation input named relative to where the program was started,
// made absolute before the program moves into its station directory.
std::string absolute_input(const char* name) {
  if (name[0] == '/') return name;
  char here[4096];
  return ::getcwd(here, sizeof here) ? std::string(here) + "/" + name : std::string(name);
}

// The station directory chosen, its catalogues bound with the language, made
// usable and entered. A station that cannot be used is shown in an alert;
// returns false then.
bool enter_station(const std::string& named, const char* lang, std::string* sim_fn) {
  try {
    const station_dir station = choose_station_dir(named);
    init_lang(lang, station.path);
    prepare_station_dir(station);
    if (sim_fn && !station.working_dir) *sim_fn = absolute_input(sim_fn->c_str());
    enter_station_dir(station);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    show_alert(_("Die Station konnte nicht gestartet werden: ihr Verzeichnis ist nicht nutzbar. Bitte ein "
                 "beschreibbares Verzeichnis mit --station VERZEICHNIS angeben."),
               e.what());
    return false;
  }
}

void set_window_icon() {
  Fl_RGB_Image* icon = make_app_icon();
  mainwin->icon(icon);  // the window keeps its own copy
  delete icon;
}

// Widgets that only appear in certain states.
void hide_state_widgets() {
  Fl_Widget* const hidden[] = {btn_test_person_save,
                               btn_test_object_save,
                               btn_test_object_abort,
                               btn_test_person_abort,
                               btn_direction_cw,
                               btn_direction_ccw,
                               btn_result,
                               vi_single_peak,
                               to_step,
                               step_progress,
                               vo_step_progress};
  for (Fl_Widget* w : hidden) w->hide();
}

// SIGTERM, SIGHUP and SIGINT end the window as its close box does after
// "Ja": a run is stopped (its raw log closed after its last whole line),
// the configuration written. The handler only writes a byte to a pipe
// that the event loop watches; the ending runs on the window's thread.
int end_signal_pipe[2] = {-1, -1};

void on_end_signal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  if (::write(end_signal_pipe[1], &byte, 1) < 0) {
    // A full pipe already holds an ending that the loop has yet to read.
  }
  errno = saved_errno;
}

void end_signal_arrived(FL_SOCKET fd, void*) {
  char bytes[16];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
  end_window_on_signal();
}

void handle_end_signals() {
  if (::pipe2(end_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "ERROR: no pipe for the ending signals: %s\n", std::strerror(errno));
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal_number, &action, nullptr);
  // A file that reaches the size limit fails its write (the raw log says it
  // is cut, the run goes to its recovery file) instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  Fl::add_fd(end_signal_pipe[0], FL_READ, end_signal_arrived);
}

}  // namespace

namespace {

bool station_start_failed = false;

// The station's database is opened (its tables checked, or created in a new
// file) by the window's first errand, off the window's thread. One that
// cannot be opened ends the program after an alert, as a start-up that
// fails does; nothing read later is shown.
void open_station_database_first() {
  run_errand({N_("Laden …"), mainwin, "",
              [](const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                drop_errand_outcomes();
                show_alert(_("Die Station konnte nicht gestartet werden. Bitte die Meldung unten beachten, dann das "
                             "Programm neu starten."),
                           e.what());
                station_start_failed = true;
                close_window_at_once();
              }},
             [](db_connection*) { return database_errands::outcome(); });
}

// Loads the operator, the tool and the torque tester the window starts
// with. What the database lacks of them (all of it on a new station) is
// said in one alert, with how to add each, and not loaded: the window
// opens with those panels empty, not with an alert for each.
void load_start_records(int operator_id, int tool_id, bool simulation) {
  run_errand({N_("Laden …"), mainwin, N_("Die Datensätze der Station konnten nicht gelesen werden."), {}},
             [operator_id, tool_id, simulation](db_connection* db) {
               const missing_start_records missing =
                   find_missing_start_records(db, operator_id, tool_id, simulation);
               return database_errands::outcome([missing, operator_id, tool_id] {
                 if (missing.any()) {
                   std::fprintf(stderr, "%s\n", missing_start_records_text(missing).c_str());
                   show_alert(missing_start_records_text(missing));
                 }
                 vi_test_person_id->value(missing.operator_id ? 0 : operator_id);
                 vi_test_person_id->do_callback();
                 vi_test_object_id->value(missing.tool ? 0 : tool_id);
                 vi_test_object_id->do_callback();
                 if (!missing.torque_tester) load_torque_tester(true);
               });
             });
}

}  // namespace

namespace {

// A choice whose translated entries are wider than it shows them in a
// smaller font, down to 10 points.
void fit_choice_entries(Fl_Choice* c) {
  const int room = c->w() - Fl::box_dw(c->box()) - 20;  // the arrow's part
  for (int size = c->textsize(); size > 10; --size) {
    fl_font(c->textfont(), size);
    bool all_fit = true;
    for (int i = 0; i < c->size(); ++i)
      if (const char* entry = c->menu()[i].label()) all_fit = all_fit && fl_width(entry) <= room;
    if (all_fit) break;
    c->textsize(size - 1);
  }
}

// A push button whose translated label is wider than the button draws it in
// a smaller font, down to 10 points, rather than cut: the buttons keep
// their places in every language.
void fit_button_labels(Fl_Group* g) {
  for (int i = 0; i < g->children(); ++i) {
    Fl_Widget* w = g->child(i);
    if (Fl_Group* inner = w->as_group()) fit_button_labels(inner);
    if (auto* c = dynamic_cast<Fl_Choice*>(w)) fit_choice_entries(c);
    auto* b = dynamic_cast<Fl_Button*>(w);
    if (!b || dynamic_cast<Fl_Light_Button*>(w) || !b->label() || (b->align() & FL_ALIGN_WRAP)) continue;
    const int room = b->w() - Fl::box_dw(b->box());
    for (int size = b->labelsize(); size > 10; --size) {
      fl_font(b->labelfont(), size);
      int lw = 0, lh = 0;
      fl_measure(b->label(), lw, lh);
      if (lw <= room) break;
      b->labelsize(size - 1);
    }
  }
}

}  // namespace

void set_up_window() {
  set_window_icon();
  to->set_select_cb(test_object_table_selected);
  tp->set_select_cb(test_person_table_selected);
  rh->set_select_cb(history_table_selected);
  instruction_buff = new Fl_Text_Buffer(0, 1024);
  // Measuring text puts back the font that was current before; without one
  // that would open a font of size 0 that nothing ever draws with.
  for (Fl_Group* win : {static_cast<Fl_Group*>(mainwin), static_cast<Fl_Group*>(test_object_win),
                        static_cast<Fl_Group*>(test_person_win), static_cast<Fl_Group*>(history_win)})
    fit_button_labels(win);
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  td_instruction->buffer(instruction_buff);
  td_instruction->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  Fl_Tooltip::delay(0.5f);
}

void set_up_station(const gui_config& cfg, const char* sim_fn, int sim_test_object_id) {
  // The window's controller has no connection of its own: the errands
  // open the database, its first errand only that.
  myWZK = new wzk(update_indicated_torque, update_nominal_torque, update_peak_torque, update_instruction, update_step,
                  update_result, cfg.database, cfg.start_peak_torque_factor, cfg.stop_peak_torque_factor, mtable,
                  default_clock(), wzk::own_connection::none);
  // The window keeps handling events while a finished run is stored.
  myWZK->complete_runs_in_background(true);
  myWZK->set_dcc_parties(cfg.parties());
  set_up_window_errands(cfg.database);
  open_station_database_first();
  // The records are read by the window's errands, off the window's thread.
  myWZK->load_torque_tester_on_connect(false);
  if (sim_fn)
    myWZK->connect_measurement_input(sim_fn);
  else
    myWZK->connect_WZK();
  hide_state_widgets();
  search_test_object_equipment_nr->value("*");
  search_test_person_name->value("*");
  search_operators("*");
  load_start_records(static_cast<int>(cfg.initial_test_person_id),
                     static_cast<int>(sim_fn ? sim_test_object_id : cfg.initial_test_object_id), sim_fn != nullptr);
}

void tear_down_station() {
  tear_down_window_errands();
  delete myWZK;
  myWZK = nullptr;
  if (td_instruction) td_instruction->buffer(nullptr);
  delete test_person_win;
  delete test_object_win;
  delete history_win;
  delete mainwin;
  test_person_win = test_object_win = history_win = mainwin = nullptr;
  tp = nullptr;
  to = nullptr;
  rh = nullptr;
  td_instruction = nullptr;
  delete instruction_buff;
  instruction_buff = nullptr;
}

namespace {

// Set-up after the window is shown, then the event loop. Any error is shown
// in an alert and ends the program with -1.
int run_station(const gui_config& cfg, int argc, char** argv, const std::string& sim_fn) {
  try {
    const bool simulation = argc == 3;
    handle_end_signals();
    set_up_station(cfg, simulation ? sim_fn.c_str() : nullptr, simulation ? std::atoi(argv[1]) : 0);
    Fl::run();
    return station_start_failed ? -1 : 0;
  } catch (const std::exception& e) {
    show_alert(_("Die Station konnte nicht gestartet werden. Bitte die Meldung unten beachten, dann das Programm neu "
                 "starten."),
               e.what());
    return -1;
  }
}

// Writes the configuration back with the records the window shows, so that
// the next start shows them again. A file that was refused when read is
// left as it is: the window did not read it, and it may hold what its user
// still needs.
void write_back_config(gui_config cfg, config_read how_read) {
  if (how_read == config_read::refused) return;
  cfg.initial_test_person_id = static_cast<long>(vi_test_person_id->value());
  cfg.initial_test_object_id = static_cast<long>(vi_test_object_id->value());
  if (!write_gui_config(config_file, cfg)) std::fprintf(stderr, "ERROR: couldn't write %s\n", config_file);
}

}  // namespace

int wzk_gui_main(int original_argc, char** original_argv) {
  gui_arguments arguments = read_arguments(original_argc, original_argv);
  if (arguments.version) {
    std::printf("wzk_gui (wzk-station) %s\n", WZK_VERSION);
    return 0;
  }
  if (arguments.help) {
    use_language_of_environment();
    print_usage(stdout);
    return 0;
  }
  const int argc = static_cast<int>(arguments.rest.size());
  char** const argv = arguments.rest.data();
  if (argc > 3 || arguments.station_without_dir) {
    if (arguments.station_without_dir) std::fprintf(stderr, "wzk_gui: option --station needs a directory\n");
    use_language_of_environment();
    print_usage(stderr);
    trace("wzk_gui has finished\n");
    return -1;
  }
  std::string sim_fn = argc == 3 ? argv[2] : "";
  if (!enter_station(arguments.station, argc == 2 ? argv[1] : nullptr, argc == 3 ? &sim_fn : nullptr)) return -1;

  // The window keeps four connections open, each mostly idle.
  let_page_caches_grow_on_demand();
  // The program log takes the trace lines, after what earlier sessions and
  // other windows on this station wrote. A named or per-user station has
  // its logfiles/ by now; in a working directory without one they go
  // nowhere, as they always have.
  struct stat logfiles;
  if (stat("logfiles", &logfiles) == 0 && S_ISDIR(logfiles.st_mode))
    program_log::append_to("logfiles/wzk_gui.log", "wzk_gui");
  else
    program_log::discard();

  int exit_code = 0;
  {
    gui_config cfg;
    std::vector<std::string> warnings;
    const config_read how_read = read_station_config(config_file, cfg, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "WARNING: %s\n", w.c_str());
    print_gui_config(cfg);

    create_widgets();
    set_up_window();
    mainwin->show();

    exit_code = run_station(cfg, argc, argv, sim_fn);
    if (exit_code == 0) exit_code = window_end_status();
    if (window_ended_with_work_in_progress()) {
      // A save that waits past the limit is not waited for: its run is in
      // its recovery file, and the program ends without the workers.
      std::setlocale(LC_ALL, "C");
      write_back_config(cfg, how_read);
      trace_error("wzk_gui has ended with work in progress\n");
      std::fflush(nullptr);
      std::_Exit(exit_code);
    }
    // A record save that was still going on when the window closed has
    // nobody left to show its outcome: a failure is said here and in the
    // exit status, never lost without a word.
    const std::string record_lost = myWZK ? myWZK->wait_for_record_save() : "";
    if (!record_lost.empty()) {
      std::fprintf(stderr, "ERROR: the record being saved when the window closed was not stored: %s\n",
                   record_lost.c_str());
      trace_error("ERROR: the record being saved when the window closed was not stored: %s\n", record_lost.c_str());
    }

    std::setlocale(LC_ALL, "C");
    if (exit_code == 0 || window_end_status() != 0) write_back_config(cfg, how_read);
    if (!record_lost.empty() && exit_code == 0) exit_code = 1;
    tear_down_station();
  }

  program_log::to_standard_output();
  trace("wzk_gui has finished\n");
  return exit_code;
}
