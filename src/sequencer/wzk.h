// The controller of the calibration station: owns the database connection,
// the torque tester, the step plan and the run record, and performs one run
// cycle per timer tick. Front ends (window, command line, tests) drive it
// through the same operations and receive its output through six display
// callbacks and a measurement view.
#pragma once

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "measurement_view.h"
#include "record_check.h"
#include "records.h"
#include "run_completion.h"
#include "run_procedure.h"
#include "simulation_input.h"
#include "step.h"
#include "torque_source.h"
#include "torque_tester_record.h"

class db_connection;
class wzk_device;

typedef void cb_display_double(double);
typedef void cb_display_string(std::string);
typedef void cb_display_string_double(std::string, double);

// Rows (one per run of equal nominal values) and columns of the measurement
// table for a plan; adds the rows' nominal values to the view when given.
struct table_layout {
  int rows = 0;
  int cols = 0;
};
table_layout lay_out_measurement_table(const std::vector<step*>& steps, measurement_view* view);

// Every byte but ASCII letters and digits made "_" (file names of logs and certificates).
std::string file_name_safe(std::string text);

// File name of a run's certificate: time, tool serial, manufacturer and
// model with everything but ASCII letters and digits made "_", cut where
// long record texts would make it too long for the file system
// (fitted_file_name).
std::string certificate_file_name(const std::string& time_for_filename, const test_object& to,
                                  e_report_style style);

// The certificate's file name of a stored run: its time is the run's end
// time, by which the history and the due list find the certificate again,
// however long the save waited. A run without a readable end time takes
// the time now.
std::string certificate_file_name_of(const measurement& run, e_report_style style);

// Peak level of click detection without a torque tester, and when neither
// the tool nor the torque tester gives a usable one.
const double DEFAULT_PEAK_LEVEL = 0.5;

// Adjustable click tools without scale ("IIC", "IIF") are measured at their
// set value, the lower limit of their range.
bool is_measured_at_set_value(const test_object& to);

// Errors: every operation that can fail throws std::runtime_error (or a
// class derived from it: sql_error, std::out_of_range) with a message that
// names what failed; the window shows it in an alert. What each operation
// throws, and when, is said below; an operation without a "Throws" note
// does not throw.
class wzk {
public:
  // Whether the controller opens a connection of its own. The window does
  // not: it reads and changes records on workers (database_errands.h), and
  // the controller's record operations and get_db() are then not used.
  enum class own_connection { open, none };
  // Throws "Can't open sqlite database <file>: <reason>" when the database
  // cannot be opened or its tables are unusable (database_file.h).
  wzk(cb_display_double* cb_ind, cb_display_double* cb_nom, cb_display_double* cb_pt,
      cb_display_string* cb_i, cb_display_string_double* cb_s, cb_display_string* cb_r,
      std::string database_fn, double start_peak, double stop_peak, measurement_view* mt,
      const wzk_clock& clock = default_clock(), own_connection connection = own_connection::open);
  // Stops a running sequencer (a failing torque tester is reported on
  // standard error, never thrown), frees the steps, closes the sources and
  // the database.
  ~wzk();
  wzk(const wzk&) = delete;
  wzk& operator=(const wzk&) = delete;

  // ---- torque source
  // Connect the torque tester (the first one found, or the one with this
  // serial number) and register it as a torque_tester record. Throws "WZK
  // already connected" when one is connected, the device layer's error when
  // no torque tester answers or its set-up fails, and the database's error
  // when its record cannot be found or stored.
  void connect_WZK();
  void connect_WZK(std::string serial);
  void disconnect_WZK();
  // Connects a simulation input (see simulation_input.h) and loads torque
  // tester record 1. A second input is refused on standard error; a file
  // that cannot be opened leaves no input (runs then report "No source").
  // Throws "the simulation input <fn> is not a regular file" and, when
  // torque tester record 1 cannot be loaded, the database's error.
  void connect_measurement_input(std::string fn);
  void disconnect_measurement_input();
  // The window reads the torque tester's record on a worker (see
  // torque_tester_wanted and use_torque_tester): connecting then loads none.
  void load_torque_tester_on_connect(bool on) { torque_tester_on_connect = on; }
  std::string get_time_for_filename();

  // ---- run cycle
  // One cycle of the running sequencer (the 10 ms timer); returns whether it
  // still runs. Throws the torque tester's errors (a transfer or zeroing
  // that fails) and, in the cycle that completes the run, "The run could not
  // be stored (...)" with where its values are kept, "The run is stored with
  // id N, but its certificate ... could not be written: ...", the
  // certificate's errors, and "The run is stored with id N, but stopping the
  // torque tester failed: ...". The sequencer is stopped whenever a
  // completion throws.
  bool run();
  // The window completes runs on a worker thread (run() then returns true
  // while the completion works, and the cycle that finds it done shows the
  // verdict and throws its error as above), and zeroes the torque tester
  // there too; the command line does both in the cycle.
  void complete_runs_in_background(bool on) { complete_in_background = on; }
  // How far the completion in progress has come; empty when none is.
  std::optional<completion_phase> completing() const;
  // Waits until a completion in progress has finished (its result is taken by the next cycle).
  void wait_for_completion();
  // The program ends before the completion in progress has decided (a save
  // that waits too long): the run as measured goes to a recovery file now,
  // whatever the save still does (an import of a run stored after all is
  // refused as stored). Returns what was done, "" when no completion works.
  std::string keep_unfinished_completion();
  // The operator's confirmation stays set until a step consumes it, so a
  // press early in the step that asks for one counts; it is cleared when a
  // run starts and whenever the next step begins, so a press while nothing
  // asked for one confirms nothing later.
  void set_confirmation() { confirmation = true; }
  // Takes the step over (it is freed with the plan).
  void add_step(step* s);
  // Feeds one sample to the current step; a sequencer must be running.
  out_cmd sequencer_inout(double torque, bool confirmation);

  // ---- procedures
  void clear_steps();
  // Throw "Unknown dir_of_rotation ..." for a tool without a valid direction,
  // std::out_of_range "...min_torque and max_torque must have the same sign",
  // and "the set value (lower limit) of the ... tool ... must be greater than
  // 0 Nm" for a tool measured at its set value.
  void add_ISO6789_steps(bool repeat_on_timing_violation);
  void add_quick_check_steps(double nominal_value);
  // Build the plan and start it. Throw "Sequencer is already running. Please
  // stop it first", "wzk::start_sequencer: No valid test object selected",
  // "wzk::start_sequencer: the tool N is retired and cannot be calibrated",
  // the plan's errors (above), the translated "Die Rohdatendatei PATH kann nicht angelegt
  // werden: REASON" when the run's raw log cannot be created (a missing
  // ./logfiles is created first), and the torque tester's error when it
  // cannot start streaming. A refused start leaves no raw log open and the
  // sequencer stopped.
  void start_sequencer_quick_check(double temperature, double humidity, double nominal_value);
  void start_sequencer_ISO6789(double temperature, double humidity, bool repeat_on_timing_violation,
                               bool repeat_on_tolerance_violation);
  void start_sequencer(double temperature, double humidity);
  // Throws the torque tester's error when it cannot stop streaming; the
  // sequencer is stopped all the same. The raw log of a run stopped before
  // its last step ends with "# run stopped before it was complete at TIME".
  void stop_sequencer();
  void print_result();

  // ---- record operations
  // All throw the database's errors: "No <table> with given id N" for a
  // missing record, std::runtime_error naming the table, row and column for
  // a row that cannot be read, sql_error when SQLite fails.
  void load_torque_tester();
  // "" when the record may be stored, else the translated refusal: the
  // record's own rules (record_check.h), then for a tool an equipment number
  // that another active tool than replaced_id already has.
  std::string refusal_to_store(const test_object& candidate, int replaced_id = 0) const;
  std::string refusal_to_store(const test_person& candidate) const;
  // new_test_person, new_test_object and replace_test_object throw
  // record_refused (record_check.h) with that refusal and store nothing;
  // replace then keeps the old tool active and loaded.
  int new_test_person(std::string name, std::string supervisor, double uncertainty);
  // A torque tester record typed in (store_new_torque_tester); the
  // controller's own torque tester stays as it is.
  int new_torque_tester(torque_tester candidate);
  int new_test_object(std::string equipment_number, std::string serial_number, std::string manufacturer,
                      std::string model, std::string type, int dir_of_rotation, double lever_length,
                      double min_torque, double max_torque, double resolution, std::string attachments,
                      double accuracy, double peak_trigger2_factor);
  void load_test_person(int id);
  void load_test_object(int id);
  int delete_test_object(int id);
  // Tool `id` was retired (here or on the window's worker) and `adjacent`
  // is the nearest active tool (0 for none): a retired tool loaded here
  // cannot start a run.
  void note_tool_retired(int id, int adjacent);
  // An edit of a stored tool: retires old_id and stores the new record as
  // one transaction. Returns the new id; on an error nothing changed in the
  // database, the old tool is loaded again and the error passes on.
  int replace_test_object(int old_id, std::string equipment_number, std::string serial_number,
                          std::string manufacturer, std::string model, std::string type, int dir_of_rotation,
                          double lever_length, double min_torque, double max_torque, double resolution,
                          std::string attachments, double accuracy, double peak_trigger2_factor);
  int _search_active_adjacent_test_object(int id);

  // ---- records read elsewhere (the window reads on a worker thread)
  // The records are taken as read; the database is not asked.
  void use_test_person(const test_person& tp) { meas.tp = tp; }
  void use_test_object(const test_object& to) { meas.to = to; }
  void use_torque_tester(const torque_tester& tt) { meas.tt = tt; }
  // Which torque tester record load_torque_tester() reads: that of the
  // connected device (found or registered), else record 1.
  torque_tester_identity torque_tester_wanted() const;

  // A tool record from the fields the front ends enter (not stored).
  static test_object tool_record(std::string equipment_number, std::string serial_number, std::string manufacturer,
                                 std::string model, const std::string& type, int dir_of_rotation,
                                 double lever_length, double min_torque, double max_torque, double resolution,
                                 std::string attachments, double accuracy, double peak_trigger2_factor);

  // ---- record saves on a worker thread (the window)
  // Runs `save` (see record_store.h) on a worker thread with a database
  // connection of its own, so a database held locked by another program
  // does not stop the caller; it returns the stored record's id. Throws
  // when a save is already going on.
  void save_record_in_background(std::function<int(db_connection*)> save);
  bool is_saving_record() const { return record_save.valid(); }
  // Empty while the save goes on; then the stored record's id, once. Throws
  // the save's error instead (record_refused for a record the checks refuse).
  std::optional<int> take_saved_record();
  // Waits for a record save still in progress (the window was closed
  // meanwhile); its failure, "" when it was stored or none was in progress.
  std::string wait_for_record_save();

  int get_test_person_id() const { return meas.tp.id; }
  std::string get_test_person_name() const { return meas.tp.name; }
  std::string get_test_person_supervisor() const { return meas.tp.supervisor; }
  double get_test_person_uncertainty() const { return meas.tp.uncertainty; }
  int get_test_object_id() const { return meas.to.id; }
  std::string get_test_object_equipment_nr() const { return meas.to.equipment_number; }
  std::string get_test_object_serial() const { return meas.to.serial_number; }
  std::string get_test_object_manufacturer() const { return meas.to.manufacturer; }
  std::string get_test_object_model() const { return meas.to.model; }
  std::string get_test_object_type() const { return meas.to.get_type_class(); }
  bool test_object_is_type(int id) const { return meas.to.is_type(id); }
  int get_test_object_dir_of_rotation() const { return meas.to.dir_of_rotation; }
  double get_test_object_lever_length() const { return meas.to.lever_length; }
  double get_test_object_min_torque() const { return meas.to.min_torque; }
  double get_test_object_max_torque() const { return meas.to.max_torque; }
  double get_test_object_resolution() const { return meas.to.resolution; }
  std::string get_test_object_attachments() const { return meas.to.attachments; }
  double get_test_object_accuracy() const { return meas.to.accuracy; }
  // Throws "Unknown DIN_type and DIN_class combination ..." for a tool outside the table.
  double get_test_object_accuracy_from_DIN() const { return meas.to.get_accuracy_from_DIN(); }
  double get_test_object_peak_trigger2_factor() const { return meas.to.peak_trigger2_factor; }
  // The peak detection the station's runs use: where a measurement starts and where its release ends it.
  double get_start_peak_torque_factor() const { return start_peak_torque_factor; }
  double get_stop_peak_torque_factor() const { return stop_peak_torque_factor; }
  int get_torque_tester_id() const { return meas.tt.id; }
  std::string get_torque_tester_serial() const { return meas.tt.serial_number; }
  std::string get_torque_tester_manufacturer() const { return meas.tt.manufacturer; }
  std::string get_torque_tester_model() const { return meas.tt.model; }
  std::string get_torque_tester_next_cal_date() const { return meas.tt.next_calibration_date; }
  std::string get_torque_tester_cal_date() const { return meas.tt.calibration_date; }
  std::string get_torque_tester_cal_number() const { return meas.tt.calibration_number; }
  double get_torque_tester_max_torque() const { return meas.tt.max_torque; }
  double get_torque_tester_resolution() const { return meas.tt.resolution; }
  double get_torque_tester_digits() const { return meas.tt.digits(); }
  double get_torque_tester_uncertainty_of_measurement() const { return meas.tt.uncertainty_of_measurement; }
  double get_torque_tester_peak_level() const;

  // Whether a run keeps a raw torque log in ./logfiles (the default). A
  // replay that stores nothing runs without one and leaves no file behind.
  void set_raw_log(bool keep) { keep_raw_log = keep; }

  // Whether a written certificate is opened in the desktop's viewer.
  void set_open_certificates(bool open) { open_certificates = open; }
  // The laboratory and customer that the Digital Calibration Certificate of
  // each ISO 6789 run names (from the station's configuration).
  void set_dcc_parties(const dcc_parties& parties) { dcc_configuration = parties; }
  const dcc_parties& get_dcc_parties() const { return dcc_configuration; }

  // ---- read access for front ends and tests
  bool is_running() const { return sequencer_is_running; }
  // The plan's steps in order; the controller keeps owning them.
  std::vector<step*> get_steps() const;
  std::size_t step_count() const { return steps.size(); }
  unsigned int get_current_step() const { return current_step; }
  const measurement& get_measurement() const { return meas; }
  e_report_style get_report_style() const { return report_style; }
  std::string get_report_filename() const { return report_filename; }
  db_connection* get_db() const { return db; }
  bool has_device() const { return pwzk != nullptr; }
  // Set when the simulation input held a malformed record: file, line, the
  // record's start and why. The controller does not print it; front ends do.
  const std::string& get_input_error() const;
  // Set when the run's raw torque log could not be written completely; the
  // run itself is still completed and stored. (A log that cannot be created
  // refuses the start.)
  const std::string& get_raw_log_error() const { return raw_log_error; }
  // Samples of the torque tester lost in transfer during the run (gaps in
  // its packet counter), in all and per step of the plan.
  long get_lost_samples() const;
  const std::vector<long>& get_lost_samples_per_step() const { return lost_samples_per_step; }
  // Values measured again because samples were lost while they were taken.
  int get_steps_measured_again_for_lost_samples() const { return steps_measured_again_for_lost_samples; }
  // Whether the torque source ended (or broke off) during the last run.
  bool source_ended() const { return input_ended; }
  // The recovery file written for the last run that could not be stored.
  const std::string& get_recovery_filename() const { return recovery_filename; }
  // What the completion of the last run did (empty before a run has completed
  // since the last start): its verdict, certificate, recovery file and error.
  const completion_result& get_last_completion() const { return last_completion; }
  // How the last run ended: none while it runs (or before any), `stopped`
  // when it ended before its last step, else its verdict once judged.
  std::optional<run_outcome> get_outcome() const { return outcome; }

  // ---- display forwarders
  void print_indicated_torque(double v);
  void print_nominal_torque(double v);
  void print_peak_torque(double v);
  void print_instruction(std::string s);
  void print_step(std::string s, double progress);
  void print_result(std::string s);

private:
  std::unique_ptr<wzk_device> pwzk;
  db_connection* db = nullptr;
  std::string database_fn;
  bool complete_in_background = false;
  bool torque_tester_on_connect = true;
  struct background_completion;
  std::shared_ptr<background_completion> job;  // a completion on its worker thread
  std::future<int> record_save;                 // a record save on its worker thread
  std::future<void> tare;                       // the torque tester zeroing on a worker thread
  std::unique_ptr<simulation_input> measurement_input;
  std::FILE* measurement_output = nullptr;  // the run's raw torque log while it is open
  double start_peak_torque_factor;
  double stop_peak_torque_factor;
  measurement_view* m_table;
  cb_display_double* cb_indicated_torque;
  cb_display_double* cb_nominal_torque;
  cb_display_double* cb_peak_torque;
  cb_display_string* cb_instruction;
  cb_display_string_double* cb_step;
  cb_display_string* cb_result;
  std::vector<std::unique_ptr<step>> steps;
  bool confirmation = false;
  unsigned int current_step = ~0u;
  bool sequencer_is_running = false;
  std::string report_filename;
  measurement meas;
  e_report_style report_style = QUICK_CHECK_REPORT;

  const wzk_clock& clock;
  bool open_certificates = true;
  dcc_parties dcc_configuration;
  bool keep_raw_log = true;
  std::unique_ptr<torque_source> device_source;  // the torque tester's samples, while one is connected
  std::vector<torque_sample> intake;              // the samples of the current cycle
  bool input_ended = false;   // the torque source ended (or broke off) in this run
  std::string raw_log_error;
  std::string recovery_filename;
  completion_result last_completion;
  std::optional<run_outcome> outcome;
  std::vector<long> lost_samples_per_step;
  long lost_in_attempt = 0;   // lost while the current step took its present value
  int steps_measured_again_for_lost_samples = 0;


  // database connection (record operations)
  void open_database(const std::string& database_fn);
  void close_database();

  // torque tester side: streaming, zeroing and intake
  void device_start();
  void device_stop();
  void device_tare();
  std::string device_serial();
  std::string device_calibration_date();
  void attach_device(std::unique_ptr<wzk_device> device);

  // one cycle's pieces
  // The torque tester when one is connected, else an open simulation input, else null.
  torque_source* connected_source();
  // Feeds the samples that arrived to the current step and returns the command of the last.
  out_cmd intake_from(torque_source& source);
  void log_sample(double torque, bool flag);
  void note_raw_log_failure();
  // Ends the log of a run stopped before its last step with a comment line
  // saying so (lines starting with "#" are skipped when a log is replayed).
  void note_run_stopped_in_raw_log();
  void close_raw_log();
  // Closes and removes the log of a run that failed to start.
  void discard_raw_log();
  void note_lost_samples(long lost);
  void record_measured_value(meas_step* s);
  void complete_run();
  completion_request completion_request_now();
  // The finished background completion shown, when it has finished.
  bool take_finished_completion();
  void show_completion(const completion_result& result);
  // Creates ./logfiles when it is missing and opens the run's raw log;
  // throws "Die Rohdatendatei PATH kann nicht angelegt werden: REASON"
  // (translated) when it cannot be created or opened.
  void open_raw_log();
  // The peak level of the click steps: the tool's own factor, else the
  // torque tester's, else the station's default (reported in the log).
  double click_peak_level();
  // Throws when the loaded tool has been retired.
  void refuse_retired_tool() const;
  void configure_measurement_table();
};
