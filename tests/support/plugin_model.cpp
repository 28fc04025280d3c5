/*
 * Replays UI calls and player callbacks over plain records and works out which events each view's
 * channel should carry and which calls each player should be told. A command or callback is
 * resolved to a session index, changes that session's facts, appends to its player's log and
 * builds its events with snapshot(). Those go through emit(), which picks between delivering,
 * keeping and dropping, and deliver() then accounts for the channel's handler. Sessions and
 * players refer to each other by index, and neither vector shrinks, so an index stays good after a
 * dispose. Readings and start results are looked up when an event or start happens, so they must
 * be set before it.
 */
#include "support/plugin_model.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/tx_vod_player.h"
#include "plugin/command_arguments.h"
#include "session/vendor_time.h"
#include "support/start_ops.h"
#include "support/value_printing.h"

namespace vyn::reference {
namespace {

// The texts the protocol's table of messages gives.
constexpr char kUrlRequired[] = "url required";
// Both failure texts end in an open bracket: the code and the closing ")" are appended where they
// are used, so a start result of -5 ends the message in "(-5)".
constexpr char kStartFailed[] = "腾讯内核启动失败(";
constexpr char kPlaybackFailed[] = "腾讯内核播放失败(";
constexpr char kCacheUnavailable[] = "磁盘缓存不可用，从网络读取";

// The types a session keeps while no view listens.
constexpr std::string_view kKeptTypes[] = {"ready", "diagnostic", "firstFrame", "ended", "error"};

// Types outside the list, such as "progress" or "paused", are dropped when nobody listens; greet()
// makes up for them with a fresh "progress".
bool isKept(std::string_view type) {
  return std::find(std::begin(kKeptTypes), std::end(kKeptTypes), type) != std::end(kKeptTypes);
}

// A time the vendor measured for the event, in milliseconds or in seconds, replaces the reading.
struct VendorTime {
  std::string_view key;
  std::string_view ms;
  std::string_view seconds;
};
// The order matters: snapshot() pairs these by index with its own array of position, duration and
// playable duration readings.
constexpr VendorTime kVendorTimes[] = {
    {"positionMs", "EVT_PLAY_PROGRESS_MS", "EVT_PLAY_PROGRESS"},
    {"durationMs", "EVT_PLAY_DURATION_MS", "EVT_PLAY_DURATION"},
    {"bufferedPositionMs", "EVT_PLAYABLE_DURATION_MS", "EVT_PLAYABLE_DURATION"},
};

// Callers use this to put their own value over one snapshot() filled in, such as "buffering" true
// over its false.
KnownEvent with(KnownEvent event, std::string_view key, Value value) {
  event.entries.set(key, std::move(value));
  return event;
}

// The vendor's own text under `key`, when it sent any.
const std::string* vendorText(const ValueMap* param, std::string_view key) {
  // An empty text counts as none, so the caller goes on to its next fallback instead of showing a
  // blank message.
  const std::string* text = readIn(param, key, readText);
  return text != nullptr && !text->empty() ? text : nullptr;
}

// A missing or unreadable size becomes 0, which is below the 1 that reportSize() demands and so
// cannot pass for a real size.
int64_t pixels(const ValueMap* param, std::string_view key) {
  return readIn(param, key, readVendorInt64).value_or(0);
}

}  // namespace

std::string describe(const KnownEvent& event) {
  return event.type + " " + vyn::describe(event.entries);
}

// Compares the type first, then only the entries the model holds, and reports the first
// difference. Extra entries in `actual` are accepted, because the model leaves out values it
// cannot tell: an expected event without "positionMs" matches one that carries 1500 there.
std::string mismatch(const KnownEvent& expected, const ValueMap& actual) {
  const std::string* type = readIn(&actual, "type", readText);
  if (type == nullptr || *type != expected.type) {
    return "a " + (type != nullptr ? *type : std::string("(no type)")) + " where the model has " +
           describe(expected) + " (heard " + vyn::describe(actual) + ")";
  }
  for (const auto& [key, value] : expected.entries) {
    const Value* got = actual.find(key);
    if (got == nullptr || !(*got == value)) {
      return expected.type + " with " + vyn::describe(key) + " " +
             (got != nullptr ? vyn::describe(*got) : std::string("missing")) +
             " where the model has " + vyn::describe(value) + " (heard " + vyn::describe(actual) +
             ")";
    }
  }
  return {};
}

void PluginModel::setHandler(int64_t viewId) {
  Channel& c = channels_[viewId];
  c.handler = true;
  // The exchange empties the slot, so setting the handler a second time does not hand the same
  // message over again.
  if (c.waiting) c.heard.push_back({*std::exchange(c.waiting, std::nullopt), false});
}

void PluginModel::clearHandler(int64_t viewId) { channels_[viewId].handler = false; }

void PluginModel::createView(int64_t viewId, int64_t controllerId, bool waitForListen,
                             const std::weak_ptr<NativeView>& root) {
  const size_t session = findOrAdd(controllerId);
  // The view must be recorded before bind(), which looks up the surface through `views_`.
  views_[viewId] = View{controllerId, session, root};
  bind(session, viewId, waitForListen);
}

void PluginModel::destroyView(int64_t viewId) {
  const auto view = views_.find(viewId);
  if (view == views_.end()) return;
  // Only a binding that is still this view's goes; a later view's stays.
  const size_t session = view->second.session;
  Session& s = sessions_[session];
  if (s.boundView == viewId) {
    calls(s).push_back({"removeVideoWidget"});
    s.boundView.reset();
    s.waitsForListen = false;
  }
  // The entry has to go before letGoIfUnheld() scans `views_`, or the view being destroyed would
  // still count as holding the session.
  views_.erase(view);
  letGoIfUnheld(session);
}

void PluginModel::command(int64_t viewId, std::string_view method, const ValueMap* args) {
  // A view keeps the session it was made with even after that session is disposed. A "pause" from
  // it is then still logged on the player, while emit() lets no event out. An unknown view id
  // throws here.
  const View& view = views_.at(viewId);
  const size_t session = view.session;
  Session& s = sessions_[session];
  if (method == "load") {
    load(session, readLoadRequest(args));
  } else if (method == "play") {
    play(session);
  } else if (method == "pause") {
    calls(s).push_back({"pause"});
    emit(session, snapshot(s, "paused"));
  } else if (method == "stop") {
    calls(s).push_back({"stopPlay"});
    // The flag makes the next "play" start the source afresh, and clearing `firstFrameSent` lets a
    // first frame be reported again.
    s.stopped = true;
    s.firstFrameSent = false;
    s.kept.clear();
    emit(session, snapshot(s, "paused"));
  } else if (method == "seekTo") {
    // A missing, unreadable or negative position seeks to the start: -500 becomes 0.
    const int64_t positionMs =
        std::max<int64_t>(readIn(args, "positionMs", readInt64).value_or(0), 0);
    // Seeking away from the end means the next "play" resumes from there instead of starting the
    // source from 0.
    s.ended = false;
    emit(session, with(snapshot(s, "buffering"), "buffering", Value(true)));
    calls(s).push_back({"seek", {Value(static_cast<double>(seekSeconds(positionMs)))}});
  } else if (method == "setPlaybackSpeed") {
    const std::optional<float> speed = readIn(args, "speed", readFloat32);
    // The speed is stored as well as sent, because start() passes it on as the rate of every later
    // source; the fill and loop flags below are stored for the same reason.
    s.speed = speed ? clampSpeed(*speed) : 1.0f;
    calls(s).push_back({"setRate", {Value(static_cast<double>(s.speed))}});
    emit(session, snapshot(s, "progress"));
  } else if (method == "setVolume") {
    const float volume = readIn(args, "volume", readFloat32).value_or(1.0f);
    calls(s).push_back({"setAudioPlayoutVolume", {Value(volumePercentage(volume))}});
  } else if (method == "setFillMode") {
    s.fill = readIn(args, "fill", readBool).value_or(false);
    calls(s).push_back({"setRenderMode", {Value(int32_t{s.fill ? 0 : 1})}});
  } else if (method == "setLoop") {
    s.loop = readIn(args, "loop", readBool).value_or(false);
    calls(s).push_back({"setLoop", {Value(s.loop)}});
  } else if (method == "dispose") {
    // The session under the view's controller id now, which need not be the view's own.
    dispose(view.controllerId);
  } else if (method == "listen") {
    // A view whose session has since been bound to another view, or released, hears nothing.
    if (s.boundView != viewId) return;
    if (s.waitsForListen) {
      // This must be cleared before greet(): while it is set, sendsTo() gives no view, and the
      // opening "progress" would be dropped.
      s.waitsForListen = false;
      greet(session);
    } else {
      emit(session, snapshot(s, "progress"));
    }
  }
}

void PluginModel::prepare(int64_t controllerId, const LoadRequest& request) {
  const size_t session = findOrAdd(controllerId);
  // A session that already has a source is left as it is. One whose last start failed has none, so
  // it is started again.
  if (sessions_[session].hasSource) return;
  LoadRequest prepared = request;
  prepared.autoplay = false;
  load(session, prepared);
}

void PluginModel::dispose(int64_t controllerId) {
  const auto held = store_.find(controllerId);
  if (held == store_.end()) return;
  const size_t session = held->second;
  // The release comes first because letGoIfUnheld() ignores a session that is not released. Once
  // the store entry is gone, the same controller id gets a new session, while live views of the
  // old one keep the old one.
  release(session);
  store_.erase(held);
  letGoIfUnheld(session);
}

void PluginModel::setPlayerPoolSize(int64_t size) {
  // A size of 20 becomes 16 and -1 becomes 0.
  poolSize_ = static_cast<size_t>(std::clamp<int64_t>(size, 0, 16));
  // Those beyond a smaller size go at once, the oldest first.
  while (idle_.size() > poolSize_) idle_.pop_front();
}

void PluginModel::setReadings(size_t player, const Readings& readings) {
  players_.at(player).readings = readings;
}

void PluginModel::setStartResult(size_t player, int32_t result) {
  players_.at(player).startResult = result;
}

void PluginModel::playEvent(size_t playerIndex, int32_t code, const ValueMap* param) {
  // An idle player has no listener; a released session's player has none either.
  const std::optional<size_t> owner = players_.at(playerIndex).session;
  if (!owner || sessions_[*owner].released) return;
  // From here on `player` is the index of the session, not of the player that made the callback.
  const size_t player = *owner;
  Session& s = sessions_[player];
  const auto vendor = [&](std::string_view type) { return snapshot(s, type, param); };
  switch (code) {
    case vod_event::kFirstFrame:
      // One first frame is reported per start; start() and "stop" both clear the flag.
      if (s.firstFrameSent) return;
      s.firstFrameSent = true;
      emit(player, with(vendor("firstFrame"), "buffering", Value(false)));
      return;
    case vod_event::kPlayBegin:
      emit(player, vendor("playing"));
      return;
    case vod_event::kProgress:
      emit(player, vendor("progress"));
      return;
    case vod_event::kPlayEnd:
      // A later "play" now starts the source again instead of resuming, unless a seek or a start
      // clears this first.
      s.ended = true;
      emit(player, vendor("ended"));
      return;
    case vod_event::kLoading:
      emit(player, with(vendor("buffering"), "buffering", Value(true)));
      return;
    case vod_event::kLoadingEnd:
      emit(player, with(vendor("progress"), "buffering", Value(false)));
      return;
    case vod_event::kLoopPassEnd:
      // Counted before the event is built, so the first pass after a start reports a "loopCount"
      // of 1.
      ++s.loopPasses;
      emit(player, with(vendor("looped"), "loopCount", Value(s.loopPasses)));
      return;
    case vod_event::kPrepared:
      emit(player, vendor("ready"));
      return;
    case vod_event::kCacheUnavailable: {
      const std::string* text = vendorText(param, "EVT_MSG");
      KnownEvent diagnostic = with(vendor("diagnostic"), "diagnostic", Value("cache"));
      diagnostic.entries.set("message", Value(text != nullptr ? *text : kCacheUnavailable));
      emit(player, std::move(diagnostic));
      return;
    }
    case vod_event::kVideoSizeChanged: {
      // The player's own size where the event's is missing or below 1.
      int64_t width = pixels(param, "EVT_PARAM1");
      int64_t height = pixels(param, "EVT_PARAM2");
      // Each side falls back by itself: an event of 1280 by 0 with a player size of 640 by 360
      // reports 1280 by 360.
      if (width < 1) width = readingsOf(s).width;
      if (height < 1) height = readingsOf(s).height;
      reportSize(player, width, height, param);
      return;
    }
    default:
      break;
  }
  // Codes that are neither handled above nor errors bring no event.
  if (!isVodPlayErrorCode(code)) return;
  const std::string* text = vendorText(param, "EVT_MSG");
  // The message is taken from "EVT_MSG", then "EVT_GET_MSG", and only then built from the code.
  if (text == nullptr) text = vendorText(param, "EVT_GET_MSG");
  KnownEvent error = vendor("error");
  error.entries.set("message",
                    Value(text != nullptr ? *text : kPlaybackFailed + std::to_string(code) + ")"));
  error.entries.set("errorCode", Value(static_cast<int64_t>(code)));
  emit(player, std::move(error));
}

void PluginModel::netStatus(size_t player, const ValueMap* param) {
  const std::optional<size_t> owner = players_.at(player).session;
  if (!owner || sessions_[*owner].released) return;
  // Unlike the size event, a missing side here does not fall back on the player's own size, so the
  // report is dropped. The null parameter makes the snapshot use the player's readings.
  reportSize(*owner, pixels(param, "VIDEO_WIDTH"), pixels(param, "VIDEO_HEIGHT"), nullptr);
}

std::vector<Heard> PluginModel::takeHeard(int64_t viewId) {
  // Taking empties the list, and an unknown view gives an empty one. A message still waiting for a
  // handler is not part of it yet.
  const auto c = channels_.find(viewId);
  return c == channels_.end() ? std::vector<Heard>{} : std::exchange(c->second.heard, {});
}

const std::vector<PlayerOp>& PluginModel::calls(size_t player) const {
  return players_.at(player).calls;
}

std::optional<size_t> PluginModel::storeHolds(int64_t controllerId) const {
  const auto held = store_.find(controllerId);
  return held == store_.end() ? std::nullopt : std::optional<size_t>(held->second);
}

std::optional<size_t> PluginModel::sessionOfView(int64_t viewId) const {
  const auto view = views_.find(viewId);
  return view == views_.end() ? std::nullopt : std::optional<size_t>(view->second.session);
}

std::optional<int64_t> PluginModel::sendsTo(size_t session) const {
  const Session& s = sessions_.at(session);
  return s.waitsForListen || s.released ? std::nullopt : s.boundView;
}

size_t PluginModel::findOrAdd(int64_t controllerId) {
  if (const auto held = store_.find(controllerId); held != store_.end()) return held->second;
  // A new session takes the pool's oldest idle player, else a new one, and configures it: speed 1,
  // fit, volume 100 %.
  size_t player = players_.size();
  if (idle_.empty()) {
    Player& made = players_.emplace_back();
    made.readings = newPlayer_;
    made.calls = {{"create"}};
  } else {
    // A reused player keeps its log, readings and start result; only a new one begins with
    // `newPlayer_`.
    player = idle_.front();
    idle_.pop_front();
  }
  // Growing the vector can move the sessions, so a `Session&` obtained before a call to
  // findOrAdd() must not be used after it.
  Session& s = sessions_.emplace_back();
  s.controllerId = controllerId;
  s.player = player;
  players_[player].session = sessions_.size() - 1;
  std::vector<PlayerOp>& c = calls(s);
  c.push_back({"setVodDelegate", {Value(true)}});
  c.push_back({"setEnableHWAcceleration", {Value(true)}});
  c.push_back({"setRenderMode", {Value(int32_t{1})}});
  c.push_back({"setAudioPlayoutVolume", {Value(int32_t{100})}});
  store_[controllerId] = sessions_.size() - 1;
  return sessions_.size() - 1;
}

void PluginModel::letGoIfUnheld(size_t session) {
  Session& s = sessions_[session];
  // `s.player` is still set after the player went back to the pool, so the second test keeps a
  // player that is idle or serves another session from being stopped and pooled again.
  if (!s.released || players_[s.player].session != session) return;
  for (const auto& [id, view] : views_) {
    if (view.session == session) return;
  }
  // The pool stops the player, takes it off its view, and keeps it while it has room.
  Player& p = players_[s.player];
  p.calls.push_back({"stopPlay"});
  p.calls.push_back({"removeVideoWidget"});
  p.session.reset();
  // With the pool full, the player is left with no session and outside `idle_`, so it is not
  // reused.
  if (idle_.size() < poolSize_) idle_.push_back(s.player);
}

void PluginModel::bind(size_t session, int64_t viewId, bool waitForListen) {
  Session& s = sessions_[session];
  std::vector<PlayerOp>& c = calls(s);
  c.push_back({"removeVideoWidget"});
  c.push_back({"setupVideoWidget", {Value(int32_t{0})}, std::nullopt, views_[viewId].root});
  c.push_back({"setRenderMode", {Value(int32_t{s.fill ? 0 : 1})}});
  // This also takes the events away from any view bound before. If the new view waits for
  // "listen", events of the kept types go on gathering until it does.
  s.boundView = viewId;
  s.waitsForListen = waitForListen;
  if (!waitForListen) greet(session);
}

void PluginModel::greet(size_t session) {
  Session& s = sessions_[session];
  // Both callers have bound a view and cleared the wait by now. The current state goes out first,
  // then the kept events, oldest first, with the values they had when they happened.
  emit(session, snapshot(s, "progress"));
  for (KnownEvent& kept : s.kept) deliver(*s.boundView, std::move(kept));
  s.kept.clear();
}

void PluginModel::release(size_t session) {
  Session& s = sessions_[session];
  // A second release would log the three calls below again. letGoIfUnheld() adds its own
  // "stopPlay" and "removeVideoWidget", so disposing a session without views logs that pair twice;
  // with a live view, the second pair waits until the last one is destroyed.
  if (s.released) return;
  std::vector<PlayerOp>& c = calls(s);
  c.push_back({"setVodDelegate", {Value(false)}});
  c.push_back({"stopPlay"});
  c.push_back({"removeVideoWidget"});
  s.released = true;
  s.boundView.reset();
  s.waitsForListen = false;
  s.kept.clear();
}

void PluginModel::load(size_t session, const std::optional<LoadRequest>& request) {
  Session& s = sessions_[session];
  if (!request) {
    // The command's own complaint goes only to a view that listens: it is no news of a source.
    if (sendsTo(session)) {
      deliver(*s.boundView, with(snapshot(s, "error"), "message", Value(kUrlRequired)));
    }
    return;
  }
  // A failed start has already sent its own "error", so no "buffering" follows it.
  if (start(session, *request)) {
    emit(session, with(snapshot(s, "buffering"), "buffering", Value(true)));
  }
}

bool PluginModel::start(size_t session, const LoadRequest& request) {
  Session& s = sessions_[session];
  testing::ExpectedStart expected(request.url, request.headers);
  expected.startSeconds = startSeconds(request.startPositionMs);
  expected.autoplay = request.autoplay;
  expected.rate = s.speed;
  expected.renderMode = s.fill ? 0 : 1;
  expected.loop = s.loop;
  expected.prepareBufferMs = request.prepareBufferMs;
  expected.bufferAheadMs = request.bufferAheadMs;
  expected.cacheKey = request.cacheKey;
  const std::vector<PlayerOp> ops = expected.ops();
  calls(s).insert(calls(s).end(), ops.begin(), ops.end());
  // Remembered whatever the start result, so that "play" can try a failed source again.
  s.lastLoad = request;
  s.stopped = false;
  s.ended = false;
  s.firstFrameSent = false;
  // Forgetting the size lets the new source report its own even when it equals the previous one's.
  s.lastWidth = 0;
  s.lastHeight = 0;
  s.loopPasses = 0;
  s.hasSource = players_[s.player].startResult == 0;
  // What was kept is news of the source this one replaces.
  s.kept.clear();
  // The error is emitted after the kept events are cleared, so it survives for the next view when
  // none listens now.
  if (!s.hasSource) {
    emit(session, with(snapshot(s, "error"), "message",
                       Value(kStartFailed + std::to_string(players_[s.player].startResult) + ")")));
  }
  return s.hasSource;
}

void PluginModel::play(size_t session) {
  // With nothing loaded yet, the player is still told to resume and "playing" is still sent.
  Session& s = sessions_[session];
  // Resuming would play nothing: the last source starts again from its start, autoplay on.
  if ((s.stopped || s.ended || !s.hasSource) && s.lastLoad && !s.released) {
    LoadRequest again = *s.lastLoad;
    again.autoplay = true;
    // start() stores this altered request as the last load. A source first loaded at 5000 ms
    // therefore restarts at 0, and the remembered position is 0 from then on.
    again.startPositionMs = 0;
    if (!start(session, again)) return;
  } else {
    calls(s).push_back({"resume"});
  }
  emit(session, with(snapshot(s, "playing"), "buffering", Value(false)));
}

void PluginModel::reportSize(size_t session, int64_t width, int64_t height, const ValueMap* param) {
  Session& s = sessions_[session];
  // A size below 1 is dropped without touching the remembered one, so 1280 by 720, then 0 by 0,
  // then 1280 by 720 again gives a single event.
  if (width < 1 || height < 1 || (width == s.lastWidth && height == s.lastHeight)) return;
  s.lastWidth = width;
  s.lastHeight = height;
  KnownEvent size = snapshot(s, "diagnostic", param);
  size.entries.set("diagnostic", Value("videoSize"));
  size.entries.set("videoWidth", Value(width));
  size.entries.set("videoHeight", Value(height));
  emit(session, std::move(size));
}

KnownEvent PluginModel::snapshot(const Session& s, std::string_view type, const ValueMap* param) {
  KnownEvent event{std::string(type), {}};
  const Readings& r = readingsOf(s);
  const std::optional<float> readings[] = {r.currentPlaybackTime, r.duration, r.playableDuration};
  for (size_t i = 0; i < std::size(kVendorTimes); ++i) {
    const VendorTime& t = kVendorTimes[i];
    // Either vendor key is enough to leave the entry out, as the reading is then not what the
    // event shows. With only "EVT_PLAY_PROGRESS" present, "positionMs" is missing while a duration
    // reading of 10 s still gives "durationMs" 10000.
    const bool measured = findIn(param, t.ms) != nullptr || findIn(param, t.seconds) != nullptr;
    if (readings[i] && !measured) event.entries.set(t.key, Value(secondsToMs(*readings[i])));
  }
  event.entries.set("buffering", Value(false));
  event.entries.set("playbackSpeed", Value(static_cast<double>(s.speed)));
  return event;
}

void PluginModel::emit(size_t session, KnownEvent event) {
  Session& s = sessions_[session];
  if (s.released) return;
  if (const std::optional<int64_t> view = sendsTo(session)) {
    deliver(*view, std::move(event));
    return;
  }
  if (!isKept(event.type)) return;
  // At the limit of 16 the oldest makes room, so a 17th event pushes out the first.
  if (s.kept.size() == kKeptLimit) s.kept.pop_front();
  s.kept.push_back(std::move(event));
}

// Without a handler, events A then B leave A heard as discarded at the moment B arrives, and B
// waiting; setHandler() then adds B as received.
void PluginModel::deliver(int64_t viewId, KnownEvent event) {
  Channel& c = channels_[viewId];
  if (c.handler) {
    c.heard.push_back({std::move(event), false});
    return;
  }
  // The host keeps one message for a channel without a handler: the older one is discarded.
  if (c.waiting) c.heard.push_back({std::move(*c.waiting), true});
  c.waiting = std::move(event);
}

}  // namespace vyn::reference
