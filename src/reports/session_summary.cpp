/*
 * Turns a run's items, added one at a time in the order they happened, into records of the
 * plugin's sessions and then into summary lines. An item reaches its session through an index
 * found by session number, view id or controller id, and moves the run's end time forward even
 * when it matches no session. Calls and events drive a small state beside each record, which
 * decides whether buffering counts as a rebuffer and where a first frame is measured from. Figures
 * are worked out only when lines are asked for, so a span still open counts up to the latest
 * item's time.
 */
#include "reports/session_summary.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/json_value.h"
#include "plugin/command_table.h"
#include "plugin/sessions_channel.h"
#include "session/event_extras.h"
#include "session/event_message.h"
#include "session/event_types.h"

namespace vyn {
namespace {

// A snapshot reading as the plugin sends it: an integer number of milliseconds.
std::optional<int64_t> readingOf(const ValueMap* map, std::string_view key) {
  const Value* v = findIn(map, key);
  if (v == nullptr) return std::nullopt;
  // Both integer widths are accepted and widened to 64 bits; a reading of another type, such as a
  // double, counts as missing.
  if (const int64_t* i = v->getIf<int64_t>()) return *i;
  if (const int32_t* i = v->getIf<int32_t>()) return *i;
  return std::nullopt;
}

// Looking at the last span is enough: a span is only added when none is open, so an open one can
// only be the last.
bool isOpen(const std::vector<TimeSpan>& spans) { return !spans.empty() && !spans.back().until; }

void open(std::vector<TimeSpan>& spans, int64_t time) {
  // Opening twice keeps the earlier start, so repeated "playing" events do not split a span.
  if (!isOpen(spans)) spans.push_back({time, std::nullopt});
}

// Closes the open span. A rebuffer counts even when it took no time; a time playing that took
// none is dropped.
void close(std::vector<TimeSpan>& spans, int64_t time, bool keepEmpty = false) {
  // Callers may close without checking first; with nothing open this does nothing.
  if (!isOpen(spans)) return;
  if (spans.back().from == time && !keepEmpty) {
    spans.pop_back();
  } else {
    spans.back().until = time;
  }
}

void closeBinding(SessionRecord& s, int64_t time) {
  // A binding that already ended keeps its earlier end, as when a view was destroyed before its
  // session was released.
  if (!s.bindings.empty() && !s.bindings.back().span.until) s.bindings.back().span.until = time;
}

// Ends, at `time`, the session's binding and its rebuffer and time playing that are still open.
void closeAll(SessionRecord& s, int64_t time) {
  closeBinding(s, time);
  close(s.rebuffers, time, true);
  close(s.playing, time);
}

// "first frame after 0.300s", with the time after its view where the view came later than its
// source, as a feed's prepared items do; "no first frame".
std::string firstFrameText(const SessionRecord& s) {
  if (!s.timeToFirstFrameMs) return "no first frame";
  std::string text = "first frame after " + secondsText(*s.timeToFirstFrameMs);
  // With a load at 100, the view at 250 and the first frame at 400, this reads "first frame after
  // 0.300s (0.150s after its view)". When the view came before the load its figure is no smaller,
  // and it is left out.
  if (s.viewToFirstFrameMs && *s.viewToFirstFrameMs < *s.timeToFirstFrameMs) {
    text += " (" + secondsText(*s.viewToFirstFrameMs) + " after its view)";
  }
  return text;
}

// "no errors", "error -2301", "errors -2301, (no code)".
std::string errorsText(const SessionRecord& s) {
  if (s.errors.empty()) return "no errors";
  std::string codes;
  for (const Value& code : s.errors) {
    codes += (codes.empty() ? "" : ", ") + (code.isNull() ? "(no code)" : plainJson(code));
  }
  return std::string(s.errors.size() == 1 ? "error " : "errors ") + codes;
}

}  // namespace

// Only exactly 1 takes the singular, so zero reads "0 loads".
std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::vector<int64_t> SessionRecord::views() const {
  std::vector<int64_t> ids;
  ids.reserve(bindings.size());
  for (const SessionBinding& b : bindings) ids.push_back(b.viewId);
  return ids;
}

std::string viewsText(const SessionRecord& s) {
  if (s.bindings.empty()) return "no view";
  std::string views;
  for (const SessionBinding& b : s.bindings) {
    views += (views.empty() ? "" : ", ") + std::to_string(b.viewId);
  }
  return (s.bindings.size() == 1 ? "view " : "views ") + views;
}

void SessionSummary::add(const TranscriptItem& item) {
  // Overload resolution picks the handler, so a new alternative in TranscriptItem does not compile
  // until it has an onItem of its own.
  std::visit([this](const auto& i) { onItem(i); }, item);
}

// The pointer goes into a vector that grows with new sessions, so it must not be kept across a
// call to sessionIndexOf.
SessionRecord* SessionSummary::sessionOfView(int64_t viewId) {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : &sessions_[it->second];
}

size_t SessionSummary::sessionIndexOf(int64_t session, int64_t controllerId, int64_t time) {
  auto found = sessionIndex_.find(session);
  if (found == sessionIndex_.end()) {
    SessionRecord s;
    s.controllerId = controllerId;
    s.createdAt = time;
    sessions_.push_back(std::move(s));
    // Grows in step with sessions_, so one index serves both. Sessions are never removed, not even
    // when disposed, which keeps the indexes held in the maps valid.
    tracking_.emplace_back();
    found = sessionIndex_.emplace(session, sessions_.size() - 1).first;
  }
  return found->second;
}

void SessionSummary::onItem(const CreatedItem& item) {
  end_ = item.time;
  const size_t index = sessionIndexOf(item.session, item.controllerId, item.time);
  SessionRecord& s = sessions_[index];
  // The new view takes the session over, so the old binding must end before the new one is added,
  // as closeBinding sees only the last. If view 3 binds at 100 and view 5 at 400, view 3 held the
  // session from 100 to 400.
  closeBinding(s, item.time);
  s.bindings.push_back({item.viewId, {item.time, std::nullopt}});
  views_[item.viewId] = index;
  stored_[item.controllerId] = index;
}

void SessionSummary::onItem(const SessionsCallItem& item) {
  end_ = item.time;
  SessionsCall call{SessionCall{item.time, 0, item.method, item.args, true}, item.controllerId,
                    item.bytes.size(), std::nullopt};
  // A call on a controller id already held is counted at once. For an unknown id the call waits
  // without a session, and a SessionMadeItem may supply it before the reply comes.
  if (item.controllerId) {
    if (auto stored = stored_.find(*item.controllerId); stored != stored_.end()) {
      attribute(call, stored->second);
    }
  }
  sessionsCalls_.push_back(std::move(call));
}

void SessionSummary::onItem(const SessionMadeItem& item) {
  end_ = item.time;
  // The call that made it: the oldest awaiting its reply that names its controller id.
  auto call = std::find_if(sessionsCalls_.begin(), sessionsCalls_.end(), [&](const auto& c) {
    return !c.session && c.controllerId == item.controllerId;
  });
  // The session begins when the UI asked for it: a prepare sent at 100 whose session is recorded
  // at 120 gives a creation time of 100, and its first frame is measured from 100 too.
  const int64_t begun = call != sessionsCalls_.end() ? call->call.time : item.time;
  const size_t index = sessionIndexOf(item.session, item.controllerId, begun);
  stored_[item.controllerId] = index;
  if (call == sessionsCalls_.end()) return;
  attribute(*call, index);
  if (call->call.method == sessions_command_name::kPrepare) {
    // The prepare that made the session loaded its source.
    Tracking& t = tracking_[index];
    t.lastLoadAt = call->call.time;
    t.firstFrameSinceLoad = false;
  }
}

// Adds to the session's counts, so it must run once per call. Setting `session` is what keeps a
// later SessionMadeItem from picking the same call again.
void SessionSummary::attribute(SessionsCall& call, size_t session) {
  call.session = session;
  SessionRecord& s = sessions_[session];
  s.calls.push_back(call.call);
  s.bytesFromUi += call.bytes;
  if (call.call.method == sessions_command_name::kPrepare) ++s.prepares;
}

void SessionSummary::onItem(const SessionsReplyItem& item) {
  const UiReply& reply = item.reply;
  end_ = reply.time;
  if (sessionsCalls_.empty()) return;
  const SessionsCall call = std::move(sessionsCalls_.front());
  sessionsCalls_.erase(sessionsCalls_.begin());
  // A call that never found a session leaves its reply uncounted.
  if (!call.session) return;
  SessionRecord& s = sessions_[*call.session];
  s.bytesToUi += reply.bytes.size();
  const bool success = reply.decodeError.empty() && std::holds_alternative<Value>(reply.response);
  if (!success) {
    s.failedReplies.push_back(
        {reply.time, 0, reply.method, reply.response, reply.decodeError, true});
  }
}

void SessionSummary::onItem(const DestroyedItem& item) {
  end_ = item.time;
  SessionRecord* s = sessionOfView(item.viewId);
  // The view unbinds its session only where the session still points at it.
  if (s != nullptr && !s->bindings.empty() && s->bindings.back().viewId == item.viewId) {
    closeBinding(*s, item.time);
  }
}

void SessionSummary::onItem(const CallItem& item) {
  end_ = item.time;
  auto view = views_.find(item.viewId);
  if (view == views_.end()) return;
  SessionRecord& s = sessions_[view->second];
  Tracking& t = tracking_[view->second];
  s.calls.push_back({item.time, item.viewId, item.method, item.args});
  s.bytesFromUi += item.bytes.size();
  // A new load starts the first-frame figures over, so they describe the latest load: after a load
  // at 1000, a first frame at 1200 gives 200 whatever came before. Until that frame, buffering is
  // part of starting up and no rebuffer.
  if (item.method == command_name::kLoad) {
    ++s.loads;
    t.lastLoadAt = item.time;
    t.firstFrameSinceLoad = false;
    t.skipNextBuffering = true;
    s.timeToFirstFrameMs.reset();
    s.viewToFirstFrameMs.reset();
  } else if (item.method == command_name::kSeekTo) {
    ++s.seeks;
    t.skipNextBuffering = true;
  }
}

void SessionSummary::onItem(const ReleasedItem& item) {
  end_ = item.time;
  auto found = sessionIndex_.find(item.session);
  if (found == sessionIndex_.end()) return;
  SessionRecord& s = sessions_[found->second];
  s.disposedAt = item.time;
  closeAll(s, item.time);
  // Frees the controller id, so a later prepare with the same id is not counted to the released
  // session but waits for the new one. Records and view ids stay.
  std::erase_if(stored_, [&](const auto& entry) { return entry.second == found->second; });
}

void SessionSummary::onItem(const InvocationItem& item) {
  const UiInvocation& invocation = item.invocation;
  end_ = invocation.time;
  auto view = views_.find(item.viewId);
  if (view == views_.end()) return;
  SessionRecord* s = &sessions_[view->second];
  // Events ask for no answer, so nothing comes back for them.
  s->bytesToUi += invocation.bytes.size();
  // The bytes are counted before this check, because an invocation that did not decode was still
  // sent to the UI.
  if (!invocation.decodeError.empty() || invocation.method != kEventMethod) return;
  SessionEvent event;
  event.time = invocation.time;
  event.viewId = item.viewId;
  event.payload = invocation.arguments;
  const ValueMap* map = invocation.arguments.getIf<ValueMap>();
  if (const std::string* text = eventTypeOf(invocation.arguments)) event.type = *text;
  event.positionMs = readingOf(map, snapshot_key::kPositionMs);
  event.durationMs = readingOf(map, snapshot_key::kDurationMs);
  event.bufferedPositionMs = readingOf(map, snapshot_key::kBufferedPositionMs);
  if (const Value* buffering = findIn(map, snapshot_key::kBuffering)) {
    event.buffering = readBool(*buffering);
  }
  onEvent(view->second, std::move(event));
}

void SessionSummary::onEvent(size_t session, SessionEvent event) {
  SessionRecord& s = sessions_[session];
  Tracking& t = tracking_[session];
  const int64_t time = event.time;
  // The session's next event that is not buffering ends a rebuffer, and playback goes back to
  // where it was.
  if (isOpen(s.rebuffers) && event.buffering == false) {
    close(s.rebuffers, time, true);
    if (t.playingBeforeRebuffer) open(s.playing, time);
  }
  if (event.type == event_type::kBuffering && event.buffering == true) {
    if (t.skipNextBuffering) {
      // Only one announcement is passed over; the next buffering after a first frame counts as a
      // rebuffer.
      t.skipNextBuffering = false;
    } else if (t.firstFrameSinceLoad && !isOpen(s.rebuffers)) {
      t.playingBeforeRebuffer = isOpen(s.playing);
      close(s.playing, time);
      open(s.rebuffers, time);
    }
  }
  // Only the first such event after a load is measured; a repeat, for instance to a view that
  // binds later, leaves the figures alone.
  if (event.type == event_type::kFirstFrame && !t.firstFrameSinceLoad) {
    t.firstFrameSinceLoad = true;
    if (t.lastLoadAt) s.timeToFirstFrameMs = time - *t.lastLoadAt;
    // Searched from the newest binding back, so a view id bound more than once is measured from
    // its latest creation.
    const auto binding =
        std::find_if(s.bindings.rbegin(), s.bindings.rend(),
                     [&](const SessionBinding& b) { return b.viewId == event.viewId; });
    if (binding != s.bindings.rend()) s.viewToFirstFrameMs = time - binding->span.from;
  } else if (event.type == event_type::kPlaying) {
    // Time playing and rebuffers must not overlap, so a "playing" during a rebuffer is only
    // remembered, and its span opens when the rebuffer ends.
    if (isOpen(s.rebuffers)) {
      t.playingBeforeRebuffer = true;
    } else {
      open(s.playing, time);
    }
  } else if (event.type == event_type::kPaused || event.type == event_type::kEnded ||
             event.type == event_type::kError) {
    // Clearing the flag keeps a later end of the rebuffer from resuming playback. If this same
    // event ended the rebuffer, playing was reopened a moment ago at the same time, and closing it
    // here drops that empty span.
    close(s.playing, time);
    t.playingBeforeRebuffer = false;
    if (event.type == event_type::kEnded) s.ended = true;
    if (event.type == event_type::kError) {
      const Value* code = findIn(event.payload.getIf<ValueMap>(), ownKeyName(OwnKey::kErrorCode));
      // An error without a code is stored as a null value, so the number of errors stays right and
      // the readable line can say "(no code)".
      s.errors.push_back(code ? *code : Value());
    }
  }
  // Comes last because the event is moved away here, and the steps above still read it.
  s.events.push_back(std::move(event));
}

void SessionSummary::onItem(const ReplyItem& item) {
  const UiReply& reply = item.reply;
  end_ = reply.time;
  SessionRecord* s = sessionOfView(item.viewId);
  if (s == nullptr) return;
  s->bytesToUi += reply.bytes.size();
  const bool success = reply.decodeError.empty() && std::holds_alternative<Value>(reply.response);
  if (!success) {
    s->failedReplies.push_back(
        {reply.time, item.viewId, reply.method, reply.response, reply.decodeError});
  }
}

void SessionSummary::onItem(const RunEndItem& item) {
  end_ = item.time;
  for (SessionRecord& s : sessions_) {
    // A disposed session had its spans closed at its release, so the run's end does not concern
    // it.
    if (!s.disposedAt) closeAll(s, item.time);
  }
}

int64_t SessionSummary::total(const std::vector<TimeSpan>& spans) const {
  int64_t sum = 0;
  // With spans 100 to 400 and 900 onwards, and the latest item at 1000, the sum is 300 + 100 =
  // 400.
  for (const TimeSpan& span : spans) sum += until(span) - span.from;
  return sum;
}

std::string SessionSummary::jsonLine(const SessionRecord& s) const {
  Json errors = Json::array();
  for (const Value& code : s.errors) errors.push_back(valueToJson(code, Int64Style::kPlain));
  Json j = Json::object();
  j["controllerId"] = s.controllerId;
  j["views"] = s.views();
  j["loads"] = s.loads;
  j["prepares"] = s.prepares;
  // A figure that was never measured is written as null, so the key is present in every line.
  j["timeToFirstFrameMs"] = s.timeToFirstFrameMs ? Json(*s.timeToFirstFrameMs) : Json(nullptr);
  j["viewToFirstFrameMs"] = s.viewToFirstFrameMs ? Json(*s.viewToFirstFrameMs) : Json(nullptr);
  j["rebuffers"] = s.rebuffers.size();
  j["rebufferMs"] = rebufferMs(s);
  j["seeks"] = s.seeks;
  j["errors"] = std::move(errors);
  j["ended"] = s.ended;
  j["playingMs"] = playingMs(s);
  j["events"] = s.events.size();
  j["bytesToUi"] = s.bytesToUi;
  j["bytesFromUi"] = s.bytesFromUi;
  Json line = Json::object();
  line["summary"] = std::move(j);
  return dumpJson(line);
}

std::string SessionSummary::readableLine(const SessionRecord& s) const {
  std::string text = "summary   controller " + std::to_string(s.controllerId) + ": ";
  text += viewsText(s);
  text += "; " + plural(s.loads, "load", "loads");
  if (s.prepares > 0) text += ", " + plural(s.prepares, "prepare", "prepares");
  // The first frame is mentioned only if a source was asked for; otherwise "no first frame" would
  // read like a failure.
  if (s.loads > 0 || s.prepares > 0) text += ", " + firstFrameText(s);
  text += "; " + plural(static_cast<int64_t>(s.rebuffers.size()), "rebuffer", "rebuffers");
  if (!s.rebuffers.empty()) text += " (" + secondsText(rebufferMs(s)) + ")";
  text += "; " + plural(s.seeks, "seek", "seeks");
  text += "; " + errorsText(s);
  if (s.ended) text += "; ended";
  text += "; playing " + secondsText(playingMs(s));
  text += "; " + plural(static_cast<int64_t>(s.events.size()), "event", "events");
  text += "; " + std::to_string(s.bytesToUi) + " bytes to the UI, " +
          std::to_string(s.bytesFromUi) + " from it";
  if (s.disposedAt) text += "; disposed at " + secondsText(*s.disposedAt);
  return text;
}

std::vector<std::string> SessionSummary::lines(bool json) const {
  std::vector<std::string> out;
  for (const SessionRecord& s : sessions_) out.push_back(json ? jsonLine(s) : readableLine(s));
  // JSON output stays empty without sessions, so a reader of it meets nothing but summary objects.
  if (!json && sessions_.empty()) out.push_back("summary   no sessions");
  return out;
}

}  // namespace vyn
