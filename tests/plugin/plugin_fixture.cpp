/*
 * Drives the plugin as a UI would: a call goes out through the UI driver, the host's loop runs
 * until idle, and the replies and events the driver recorded are read back. Tests therefore see
 * the outcome of a call as soon as it returns, without pumping the loop themselves. The recording
 * players and the session store sit behind the same context the plugin is registered with, so a
 * test can check what a call did on either side.
 */
#include "plugin/plugin_fixture.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "plugin/sessions_channel.h"

namespace vyn::testing {

// Members initialise in the order the header declares them, and later ones use earlier ones: the
// clock needs the host's loop, the preloader the clock, the context the store, player maker and
// preloader.
PluginFixture::PluginFixture()
    : store_(std::make_shared<TencentPlayerSessionStore>()),
      host_(std::make_unique<HeadlessHost>()),
      clock_(std::make_shared<SimClock>(host_->loop())),
      preloader_(std::make_shared<SimPreloader>(clock_)),
      context_(store_, players_.maker(), preloader_),
      ui_(std::make_unique<UiDriver>(host_->uiMessenger(), host_->loop())) {
  VynTencentPlayerPlugin::registerWith(host_->registrar(), context());
}

// The clock first, as the loop goes with the host; the views then (their teardown runs), then the
// store with the sessions they left.
PluginFixture::~PluginFixture() {
  clock_.reset();
  host_.reset();
}

void PluginFixture::createView(int64_t viewId, const std::optional<Value>& arguments,
                               const Rect& frame) {
  // Listens before the view exists, so that the event sent during creation is recorded too.
  ui_->listen(channelOf(viewId));
  HeadlessHost::Creation made = host_->createView(viewId, kPlayerViewType, arguments, frame);
  // A refusal returns from this method only, before the loop runs; the calling test carries on
  // with the failure noted.
  ASSERT_TRUE(made.ok()) << made.error;
  run();
}

RecordingPlayerState& PluginFixture::freshView(int64_t viewId) {
  createView(viewId);
  // Holds only if the creation made a new player, so `viewId` must not name a session already
  // stored.
  RecordingPlayerState& p = lastPlayer();
  p.clearOps();
  clearEvents();
  return p;
}

Value PluginFixture::withController(int64_t controllerId) {
  return Value(ValueMap{{Value("controllerId"), Value(controllerId)}});
}

void PluginFixture::destroyView(int64_t viewId) {
  ASSERT_TRUE(host_->destroyView(viewId));
  run();
}

UiReply PluginFixture::call(int64_t viewId, const std::string& method, const Value& arguments) {
  return callOn(channelOf(viewId), method, arguments);
}

UiReply PluginFixture::callSessions(const std::string& method, const Value& arguments) {
  return callOn(kSessionsChannelName, method, arguments);
}

UiReply PluginFixture::callOn(const std::string& channel, const std::string& method,
                              const Value& arguments) {
  // Replies accumulate per channel, so the new one is found by count: with 2 before, there must be
  // 3 after. An earlier call answered during the same run also fails this check.
  const size_t before = ui_->replies(channel).size();
  ui_->invoke(channel, method, arguments);
  run();
  std::vector<UiReply> replies = ui_->replies(channel);
  if (replies.size() != before + 1) {
    ADD_FAILURE() << "expected one reply to " << method << ", got " << replies.size() - before;
    return UiReply{};
  }
  return replies.back();
}

std::vector<ValueMap> PluginFixture::events(int64_t viewId) const {
  std::vector<ValueMap> out;
  for (const UiInvocation& event : ui_->invocations(channelOf(viewId))) {
    const ValueMap* map = event.arguments.getIf<ValueMap>();
    if (map == nullptr) {
      ADD_FAILURE() << "an event without a map";
      continue;
    }
    out.push_back(*map);
  }
  return out;
}

std::vector<ValueMap> PluginFixture::allEvents() const {
  std::vector<ValueMap> out;
  for (const UiInvocation& event : ui_->invocations("")) {
    if (const ValueMap* map = event.arguments.getIf<ValueMap>()) out.push_back(*map);
  }
  return out;
}

RecordingPlayerState& PluginFixture::player(size_t index) const {
  // GoogleTest reports the exception as the test's failure.
  if (index >= players_.count()) throw std::out_of_range("no player " + std::to_string(index));
  return *players_.player(index);
}

RecordingPlayerState& PluginFixture::lastPlayer() const {
  // With no players, `count() - 1` would wrap around; index 0 makes `player` throw "no player 0"
  // instead. With three, the index is 2.
  return player(players_.count() == 0 ? 0 : players_.count() - 1);
}

std::shared_ptr<TencentPlayerSession> PluginFixture::storedSession(int64_t controllerId) const {
  return store_->find(controllerId);
}

std::string channelOf(int64_t viewId) { return playerViewChannelName(viewId); }

ValueMap snapshot(const std::string& type, int64_t positionMs, int64_t durationMs,
                  int64_t bufferedPositionMs, double playbackSpeed, const ValueMap& extras) {
  ValueMap map{
      {Value("type"), Value(type)},
      {Value("positionMs"), Value(positionMs)},
      {Value("durationMs"), Value(durationMs)},
      {Value("bufferedPositionMs"), Value(bufferedPositionMs)},
      {Value("buffering"), Value(false)},
      {Value("playbackSpeed"), Value(playbackSpeed)},
  };
  // Extras go last so they win over the six entries; "buffering" has no parameter, so true can
  // only come from here.
  for (const auto& [key, value] : extras) map.set(key, value);
  return map;
}

bool isEmptySuccess(const UiReply& reply) {
  // An error or a not-implemented response holds no `Value`, giving a null pointer and so false.
  const Value* value = std::get_if<Value>(&reply.response);
  return value != nullptr && value->isNull();
}

std::vector<std::string> opNames(const std::vector<PlayerOp>& ops) {
  std::vector<std::string> names;
  names.reserve(ops.size());
  // Arguments are dropped: `setVodDelegate(false)` becomes just "setVodDelegate".
  for (const PlayerOp& o : ops) names.push_back(o.name);
  return names;
}

}  // namespace vyn::testing
