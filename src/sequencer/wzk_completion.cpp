// Completion of a run: store it, write and open the certificate, show the
// verdict; in the controller's own cycle, or on a worker thread of its own.
#include <cctype>
#include <ctime>
#include <chrono>
#include <future>
#include <stdexcept>

#include "database_file.h"
#include "new_file.h"
#include "program_log.h"
#include "run_completion.h"
#include "wzk.h"

std::string file_name_safe(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 127 || !std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

std::string certificate_file_name(const std::string& time_for_filename, const test_object& to, e_report_style style) {
  // Long record texts are cut so that the name fits the file system.
  return fitted_file_name(
      file_name_safe(time_for_filename + "_" + to.serial_number + "_" + to.manufacturer + "_" + to.model),
      style == ISO6789_LIKE_REPORT_WITH_REPEATS ? "_like_ISO6789.pdf" : "_ISO6789.pdf");
}

std::string certificate_file_name_of(const measurement& run, e_report_style style) {
  std::tm tm{};
  const char* end = strptime(run.end_time.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  const bool readable = end && *end == '\0';
  return certificate_file_name(readable ? run.end_time : format_localtime("%Y-%m-%d_%H_%M_%S"), run.to, style);
}

// A completion on a worker thread: a run of its own (the controller's values
// are moved into it and back), a database connection of its own, the phase
// it has reached. Nothing else is shared with the controller's thread.
struct wzk::background_completion {
  std::unique_ptr<measurement> run = std::make_unique<measurement>();
  measurement copy;  // the run as handed over, kept should the program end before its save ends
  std::string database_setting;
  std::atomic<completion_phase> phase{completion_phase::stopping_device};
  std::future<completion_result> result;
};

namespace {

// The run's record values, without its measured values.
void copy_record_values(const measurement& from, measurement& to) {
  to.id = from.id;
  to.norm = from.norm;
  to.tp = from.tp;
  to.to = from.to;
  to.tt = from.tt;
  to.start_time = from.start_time;
  to.end_time = from.end_time;
  to.raw_data_filename = from.raw_data_filename;
  to.temperature = from.temperature;
  to.humidity = from.humidity;
}

// The run's record values, with its measured values moved over.
void move_run(measurement& from, measurement& to) {
  copy_record_values(from, to);
  to.measurement_items = std::move(from.measurement_items);
  from.measurement_items.clear();
}

// The run's record values and a copy of each measured value.
void copy_run(const measurement& from, measurement& to) {
  copy_record_values(from, to);
  to.clear_measurement_items();
  for (const auto& item : from.measurement_items)
    to.measurement_items.push_back(std::make_unique<measurement_item>(*item));
}

completion_result complete_on_own_connection(const std::string& database_fn, measurement& run,
                                             completion_request request, std::atomic<completion_phase>* phase) {
  db_connection* db = nullptr;
  try {
    db = open_station_database(database_fn);
  } catch (const std::exception& e) {
    request.database_error = e.what();
  }
  completion_result result = complete_run(db, run, request, phase);
  if (db) close_station_database(db);
  return result;
}

}  // namespace

completion_request wzk::completion_request_now() {
  completion_request request;
  request.style = report_style;
  request.open_certificate = open_certificates;
  request.parties = dcc_configuration;
  request.database_setting = database_fn;
  // The torque tester is stopped with the completion: no cycle uses it any
  // more.
  if (pwzk) request.stop_device = [this] { device_stop(); };
  return request;
}

void wzk::complete_run() {
  trace("wzk::stop_sequencer ()\n");  // measuring ends here; the completion follows
  close_raw_log();
  sequencer_is_running = false;
  const completion_request request = completion_request_now();
  if (!complete_in_background) {
    show_completion(::complete_run(db, meas, request));
    return;
  }
  job = std::make_shared<background_completion>();
  copy_run(meas, job->copy);
  job->copy.end_time = get_localtime();  // the completion's own is taken after the torque tester stopped
  job->database_setting = database_fn;
  move_run(meas, *job->run);
  job->result = std::async(std::launch::async, complete_on_own_connection, database_fn, std::ref(*job->run), request,
                           &job->phase);
}

bool wzk::take_finished_completion() {
  if (job->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  completion_result result = job->result.get();
  move_run(*job->run, meas);
  job.reset();
  show_completion(result);
  return true;
}

void wzk::show_completion(const completion_result& result) {
  last_completion = result;
  outcome.reset();
  if (result.judged) outcome = outcome_of(*result.judged);
  report_filename = result.report_filename;
  recovery_filename = result.recovery_filename;
  if (!result.verdict.empty()) print_result(result.verdict);
  if (!result.error.empty()) throw std::runtime_error(result.error);
}

std::optional<completion_phase> wzk::completing() const {
  if (!job) return std::nullopt;
  return job->phase.load();
}

std::string wzk::keep_unfinished_completion() {
  if (!job) return "";
  completion_result kept;
  const std::string what = keep_run_for_recovery(job->copy, job->database_setting, kept);
  std::fprintf(stderr, "ERROR: the run's save had not ended when the program ended: %s\n", what.c_str());
  recovery_filename = kept.recovery_filename;
  last_completion.recovery_filename = kept.recovery_filename;
  last_completion.import_arguments = kept.import_arguments;
  return what;
}

void wzk::wait_for_completion() {
  if (job) job->result.wait();
}
