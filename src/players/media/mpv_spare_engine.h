// One engine made ahead, on a thread of its own, for a maker's next player: making an engine (its
// handle, its settings, its initialisation) takes some 3 ms, which the platform thread would
// otherwise spend in the "prepare" or "load" that makes a player when no idle one is kept. The
// first engine is made only once a first player asks for one (a program that never plays pays
// nothing), and then one at a time, each after the last was taken. A spare not taken goes to its
// teardown with this.
//
// Threads: `take` on any thread, never waiting for an engine; the making on this one's own; the
// destructor waits for an engine being made.
#ifndef VYN_PLAYERS_MEDIA_MPV_SPARE_ENGINE_H_
#define VYN_PLAYERS_MEDIA_MPV_SPARE_ENGINE_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "players/media/mpv_teardown.h"

namespace vyn {

class MpvSpareEngine {
 public:
  // Makes an engine, on any thread; none when it could not be made.
  using Make = std::function<MpvEngine()>;

  explicit MpvSpareEngine(Make make);
  MpvSpareEngine(const MpvSpareEngine&) = delete;
  MpvSpareEngine& operator=(const MpvSpareEngine&) = delete;
  ~MpvSpareEngine();

  // The engine made ahead, or none when it is not ready (the caller makes its own); either way
  // the next one is made.
  MpvEngine take();

 private:
  void run();

  const Make make_;
  // Guards the three below: `take` and the making thread.
  std::mutex mutex_;
  std::condition_variable wanted_;
  MpvEngine ready_;
  bool want_ = false;
  bool stopping_ = false;
  // Last, so that it starts once the rest is ready.
  std::thread thread_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_SPARE_ENGINE_H_
