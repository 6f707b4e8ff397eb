/*
 * Provides one shared system clock, constructed on first use.
 */
#include "clock.h"

const wzk_clock& default_clock() {
  static const system_clock clock;
  return clock;
}
