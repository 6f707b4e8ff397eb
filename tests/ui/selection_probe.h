// Whether a window keeps handling its events, seen from outside: the
// window owns the X selection (text selected in one of its fields), and a
// probe asks it for the selection and times the answer, which only comes
// while the window handles events. A prober does that on a thread and an X
// connection of its own every 10 ms, while the test or benchmark drives
// the window, and keeps every wait.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace selection_probe {

using probe_clock = std::chrono::steady_clock;

// The answer to one probe.
struct answer {
  double seconds = -1;  // waited for it; negative when none came in time
  bool owned = false;   // the owner answered; an unowned selection is refused by the X server itself
};

// Asks the owner of the primary selection for its text and waits up to
// `limit` seconds for the answer.
inline answer selection_round_trip(Display* d, Window requestor, Atom property, double limit) {
  const auto t0 = probe_clock::now();
  XConvertSelection(d, XA_PRIMARY, XA_STRING, property, requestor, CurrentTime);
  XFlush(d);
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionNotify && e.xselection.requestor == requestor)
        return {std::chrono::duration<double>(probe_clock::now() - t0).count(), e.xselection.property != None};
    }
    const double waited = std::chrono::duration<double>(probe_clock::now() - t0).count();
    if (waited > limit) return {};
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 5);
  }
}

// The waits of a series of probes.
struct figures {
  long probes = 0;
  long unanswered = 0;  // no answer within the prober's limit (counted as waiting that long)
  long unowned = 0;     // answered by the X server: the window did not own the selection
  double longest_s = 0;
  double p99_s = 0;
};

inline figures figures_of(std::vector<double> waits, long unanswered, long unowned) {
  figures f;
  f.probes = static_cast<long>(waits.size());
  f.unanswered = unanswered;
  f.unowned = unowned;
  std::sort(waits.begin(), waits.end());
  if (!waits.empty()) {
    f.longest_s = waits.back();
    f.p99_s = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
  }
  return f;
}

// A requestor window of its own on a connection of its own.
class probe {
public:
  explicit probe(const std::string& display = "") {
    d_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d_) throw std::runtime_error("selection_probe: no display " + display);
    requestor_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    property_ = XInternAtom(d_, "WZK_PROBE_SELECTION", False);
  }
  ~probe() { XCloseDisplay(d_); }
  probe(const probe&) = delete;
  probe& operator=(const probe&) = delete;

  answer ask(double limit) { return selection_round_trip(d_, requestor_, property_, limit); }

private:
  Display* d_ = nullptr;
  Window requestor_ = 0;
  Atom property_ = 0;
};

// Probes every `interval` from construction until stop(); a probe without
// an answer within `limit` seconds counts as a wait of `limit`.
class prober {
public:
  explicit prober(const std::string& display = "", std::chrono::milliseconds interval = std::chrono::milliseconds(10),
                  double limit = 10)
      : probe_(display), interval_(interval), limit_(limit), thread_([this] { run(); }) {}
  ~prober() { stop(); }
  prober(const prober&) = delete;
  prober& operator=(const prober&) = delete;

  // Ends the probing (the probe under way is answered or runs out first).
  figures stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return figures_of(waits_, unanswered_, unowned_);
  }
  // Every probe's wait in seconds, once stopped.
  const std::vector<double>& waits() const { return waits_; }

private:
  void run() {
    while (!stopping_) {
      const answer a = probe_.ask(limit_);
      if (a.seconds < 0) {
        ++unanswered_;
        waits_.push_back(limit_);
      } else {
        waits_.push_back(a.seconds);
        if (!a.owned) ++unowned_;
      }
      std::this_thread::sleep_for(interval_);
    }
  }

  probe probe_;
  std::chrono::milliseconds interval_;
  double limit_;
  std::atomic<bool> stopping_{false};
  std::vector<double> waits_;  // the thread's until it is joined
  long unanswered_ = 0, unowned_ = 0;
  std::thread thread_;
};

}  // namespace selection_probe
