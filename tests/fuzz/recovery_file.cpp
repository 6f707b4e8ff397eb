// Fuzz target: a recovery file (wzk_cli import-recovery FILE) as the import
// reads it. A run that reads without refusal is written in the file's
// format again and must read back to the same text: what import-recovery
// stores is what the station had kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "records.h"
#include "run_recovery.h"

namespace {

// Reads text as the recovery file `name`; false when it is refused.
bool read_recovery_text(const std::string& text, measurement& m, recovery_lines& lines) {
  // fmemopen wants a buffer of at least one byte.
  std::string buffer = text.empty() ? std::string(1, '\0') : text;
  std::FILE* in = fmemopen(buffer.data(), text.size() ? text.size() : 1, "r");
  if (!in) std::abort();
  if (text.empty()) std::fgetc(in);  // an empty file: at its end at once
  bool read = true;
  try {
    read_run_recovery(in, "fuzz.unsaved-run", m, &lines);
  } catch (const std::runtime_error&) {
    read = false;
  }
  std::fclose(in);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  measurement run;
  recovery_lines lines;
  if (!read_recovery_text(text, run, lines)) return 0;
  if (lines.of_item.size() != run.measurement_items.size()) std::abort();
  const std::string written = format_run_recovery(run);
  measurement again;
  recovery_lines lines_again;
  if (!read_recovery_text(written, again, lines_again)) std::abort();
  if (format_run_recovery(again) != written) std::abort();
  return 0;
}
