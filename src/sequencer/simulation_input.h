// A recorded run as a torque source: a text file of "torque flag" records
// (torque in Nm, white space, the operator's confirmation 0 or 1; the raw
// torque log of a run without its "#" header lines is one), replayed at 900
// records per second of the controller's clock.
#pragma once

#include <cstdio>
#include <string>
#include <sys/time.h>

#include "clock.h"
#include "records.h"
#include "torque_source.h"

class simulation_input : public torque_source {
public:
  // Records are read against the range of `tt`, the torque tester the run
  // is stored with; both must outlive this object.
  simulation_input(const wzk_clock& clock, const torque_tester& tt);
  ~simulation_input() override;
  simulation_input(const simulation_input&) = delete;
  simulation_input& operator=(const simulation_input&) = delete;

  // Opens the file fn. Throws std::runtime_error "the simulation input <fn>
  // is not a regular file" for a FIFO, a device or a directory (opening a
  // FIFO without a writer would block for ever). A file that cannot be
  // opened leaves the input closed, without a message.
  void open(const std::string& fn);
  void close();
  bool is_open() const { return file != nullptr; }
  // Starts the input again at its first record, its pacing too: every run
  // on a simulation input replays it from the beginning.
  void rewind();

  // The records due since the previous call: elapsed seconds x 900,
  // truncated, the fraction dropped. The first call of the object's life
  // only starts the clock. At the end of the file "ERROR: EOF
  // measurement_input" goes to standard error; a malformed record is kept in
  // error(). Both end the input (false).
  bool take_samples(std::vector<torque_sample>& samples) override;

  // The malformed record that ended the input: file, line, the record's
  // start and why; "" otherwise.
  const std::string& error() const { return input_error; }

private:
  const wzk_clock& clock;
  const torque_tester& tt;
  std::FILE* file = nullptr;
  std::string name;        // path, for messages
  long line_number = 0;    // lines read so far
  std::string record;      // the line being read
  // The input is read a chunk at a time; chunk_pos is where the next line starts.
  static constexpr std::size_t chunk_capacity = 1 << 16;
  std::string chunk;
  std::size_t chunk_pos = 0;
  std::string input_error;
  // Pacing: the first call of the object's life only takes the time.
  bool first_call = true;
  timeval last_call{};
  // The fraction of a record that was due but not read yet. Carried to the
  // next cycle, so the input keeps 900 records a second of clock time even
  // when the timer's cycles are not whole multiples of a record's period.
  double records_owed = 0;

  bool read_record(double& torque, bool& flag);
  int read_line(std::string& line);
};
