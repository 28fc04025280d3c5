// The host program's account of a run: the items of its record (reports/run_record.h), each
// written as it comes, either readable by a person or as one JSON object per line.
//
// Lines are written and flushed as they come, so a person typing steps sees each step's outcome
// at once. Values print in the JSON form of json/json_value.h: exact in JSON lines, with every
// integer bare in readable lines. Observers see every item, whatever is written.
#ifndef VYN_CLI_TRANSCRIPT_H_
#define VYN_CLI_TRANSCRIPT_H_

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/value.h"
#include "reports/run_record.h"

namespace vyn {

struct TranscriptOptions {
  bool json = false;       // one JSON object per line instead of readable lines
  bool playerLog = false;  // also every operation the plugin makes on a vendor player
  bool wire = false;       // also the bytes of every call, event and reply
};

// Renders items as lines of one form (defined where the transcript is).
class TranscriptWriter;

class Transcript {
 public:
  using Observer = ItemObserver;

  // `out` must outlive the transcript.
  Transcript(std::ostream& out, TranscriptOptions options);
  ~Transcript();

  const TranscriptOptions& options() const { return options_; }

  // Writes the item's line (player operations only with `playerLog`) and shows it to the
  // observers.
  void add(const TranscriptItem& item);
  void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  std::ostream& out_;
  const TranscriptOptions options_;
  const std::unique_ptr<TranscriptWriter> writer_;
  std::vector<Observer> observers_;
};

// The readable form of an "event" payload: type, position, duration, buffered position,
// buffering flag and speed, then any other keys.
std::string describeEvent(const Value& payload);

}  // namespace vyn

#endif  // VYN_CLI_TRANSCRIPT_H_
