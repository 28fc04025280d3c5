// The sessions of a run as a person asks about them: which views held each one, what the UI asked
// of it, what it reported, and the figures of its playback (time to first frame, rebuffers, time
// playing, bytes). Built from the items of the run's record, never from printed lines.
//
// Sessions are the plugin's own: the record says which session each view bound and which
// sessions a "dispose" released, and under which controller id each was kept. Not thread-safe;
// feed it from the record it observes.
#ifndef VYN_REPORTS_SESSION_SUMMARY_H_
#define VYN_REPORTS_SESSION_SUMMARY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/method_call.h"
#include "platform/value.h"
#include "reports/run_record.h"

namespace vyn {

// A span of time; `until` is missing while it goes on.
struct TimeSpan {
  int64_t from = 0;
  std::optional<int64_t> until;
};

// An "event" invocation, with the snapshot readings that are integers.
struct SessionEvent {
  int64_t time = 0;
  int64_t viewId = 0;
  std::string type;  // empty when the payload names none
  Value payload;
  std::optional<int64_t> positionMs;
  std::optional<int64_t> durationMs;
  std::optional<int64_t> bufferedPositionMs;
  std::optional<bool> buffering;
};

// A call on one of the session's views' channels, or on the plugin's sessions channel about the
// session (then `viewId` is 0 and `sessionsChannel` true).
struct SessionCall {
  int64_t time = 0;
  int64_t viewId = 0;
  std::string method;
  std::optional<Value> args;
  bool sessionsChannel = false;
};

// A reply that was no success: an error, not implemented, or bytes that did not decode.
struct SessionFailedReply {
  int64_t time = 0;
  int64_t viewId = 0;
  std::string method;
  MethodResponse response;
  std::string decodeError;
  bool sessionsChannel = false;
};

// A view holding the session: from its creation until it goes, another view binds the session,
// or the session is disposed.
struct SessionBinding {
  int64_t viewId = 0;
  TimeSpan span;
};

struct SessionRecord {
  int64_t controllerId = 0;
  int64_t createdAt = 0;
  std::optional<int64_t> disposedAt;
  std::vector<SessionBinding> bindings;
  std::vector<SessionEvent> events;
  std::vector<SessionCall> calls;
  std::vector<SessionFailedReply> failedReplies;
  std::vector<TimeSpan> rebuffers;
  std::vector<TimeSpan> playing;

  int64_t loads = 0;
  int64_t prepares = 0;  // "prepare" calls on the sessions channel
  int64_t seeks = 0;
  std::optional<int64_t> timeToFirstFrameMs;
  // From the creation of the view that received that first frame: how long the view showed none.
  // A prepared session's view hears of it as it binds.
  std::optional<int64_t> viewToFirstFrameMs;
  std::vector<Value> errors;  // the "errorCode" of each "error" event
  bool ended = false;
  uint64_t bytesToUi = 0;
  uint64_t bytesFromUi = 0;

  // The views that held the session, in the order they bound it.
  std::vector<int64_t> views() const;
};

class SessionSummary {
 public:
  // Adds an item of the run; a RunEndItem closes every span still open.
  void add(const TranscriptItem& item);
  ItemObserver observer() {
    return [this](const TranscriptItem& item) { add(item); };
  }

  // Every session in the order it began.
  const std::vector<SessionRecord>& sessions() const { return sessions_; }
  // The time of the run's end, or of the last item while it goes on.
  int64_t endTime() const { return end_; }

  // The figures: spans still open count until endTime().
  int64_t rebufferMs(const SessionRecord& s) const { return total(s.rebuffers); }
  int64_t playingMs(const SessionRecord& s) const { return total(s.playing); }
  // Where an open span ends for the picture and the figures.
  int64_t until(const TimeSpan& span) const { return span.until.value_or(end_); }

  // One line per session: readable (saying so when there is none), or {"summary": {...}}
  // objects.
  std::vector<std::string> lines(bool json) const;

 private:
  void onItem(const CreatedItem& item);
  void onItem(const DestroyedItem& item);
  void onItem(const CallItem& item);
  void onItem(const SessionsCallItem& item);
  void onItem(const InvocationItem& item);
  void onItem(const ReplyItem& item);
  void onItem(const SessionsReplyItem& item);
  void onItem(const SessionMadeItem& item);
  void onItem(const ReleasedItem& item);
  void onItem(const RunEndItem& item);
  // Never reached the UI, so it counts nowhere.
  void onItem(const DiscardedItem&) {}
  void onItem(const CommentItem&) {}
  void onItem(const PlayerOpItem&) {}

  // Where a session's playback stands, beside what the spans show.
  struct Tracking {
    std::optional<int64_t> lastLoadAt;
    bool firstFrameSinceLoad = false;
    bool skipNextBuffering = false;  // a seekTo or load announces its own buffering
    bool playingBeforeRebuffer = false;
  };

  // A call on the sessions channel until its reply: the session it is about, once known.
  struct SessionsCall {
    SessionCall call;
    std::optional<int64_t> controllerId;
    uint64_t bytes = 0;
    std::optional<size_t> session;
  };

  void onEvent(size_t session, SessionEvent event);
  SessionRecord* sessionOfView(int64_t viewId);
  // The index of the record's session number `session`, made (kept under `controllerId`, begun
  // at `time`) when it is new.
  size_t sessionIndexOf(int64_t session, int64_t controllerId, int64_t time);
  // Counts a sessions call to the session it is about.
  void attribute(SessionsCall& call, size_t session);
  int64_t total(const std::vector<TimeSpan>& spans) const;
  // A session's line of `lines`: {"summary": {...}}, or the readable one.
  std::string jsonLine(const SessionRecord& s) const;
  std::string readableLine(const SessionRecord& s) const;

  std::vector<SessionRecord> sessions_;
  std::vector<Tracking> tracking_;  // one per session, by index
  // The record's session numbers, and the view ids, to the index of their session. A view id
  // that is used again later maps to its latest view's.
  std::map<int64_t, size_t> sessionIndex_;
  std::map<int64_t, size_t> views_;
  // The session the plugin holds under each controller id, as the record tells.
  std::map<int64_t, size_t> stored_;
  // The sessions calls awaiting their replies, oldest first.
  std::vector<SessionsCall> sessionsCalls_;
  int64_t end_ = 0;
};

// A count and the word for it: "1 load", "2 loads".
std::string plural(int64_t n, const char* one, const char* many);
// The views that held a session, in order: "view 3" or "views 3, 5"; "no view" when none did.
std::string viewsText(const SessionRecord& s);

}  // namespace vyn

#endif  // VYN_REPORTS_SESSION_SUMMARY_H_
