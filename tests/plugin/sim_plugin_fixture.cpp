/*
 * Drives the plugin from both ends: the host side makes and destroys views, while the UI side
 * sends method calls on named channels and records what comes back. A call is queued through the
 * UI driver, the host's loop is run, and the tests then read the outcome from the driver's records
 * or from the views' surfaces. The loop is shared by the driver and the clock, so the host must
 * exist before both. Ids of live views are kept so that teardown can destroy whatever a test left
 * behind.
 */
#include "plugin/sim_plugin_fixture.h"

#include <utility>

#include "players/sim/sim_preloader.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "plugin/sessions_channel.h"

namespace vyn::testing {

SimPluginFixture::SimPluginFixture()
    : host_(std::make_unique<HeadlessHost>()),
      ui_(std::make_unique<UiDriver>(host_->uiMessenger(), host_->loop())),
      clock_(std::make_shared<SimClock>(host_->loop())),
      store_(std::make_shared<TencentPlayerSessionStore>()) {
  VynTencentPlayerPlugin::registerWith(
      host_->registrar(), PlayerViewContext{store_,
                                            makeSimPlayerMaker(clock_,
                                                               [this](SimPlayer& made) {
                                                                 // Both vectors grow together, so `alive_[i]` tells
                                                                 // whether `players_[i]` may still be dereferenced.
                                                                 // Nothing here removes an entry when a player goes,
                                                                 // so indexes stay in order of making.
                                                                 players_.push_back(&made);
                                                                 alive_.push_back(made.liveness());
                                                               }),
                                            std::make_shared<SimPreloader>(clock_)});
}

SimPluginFixture::~SimPluginFixture() {
  // Views first, then the sessions: the host's factory and channel hold the store, and go
  // before the host's loop, so the players cancel their tasks while the loop is there.
  for (int64_t id : viewIds_) host_->destroyView(id);
  store_.reset();
  ui_.reset();
  host_.reset();
}

std::shared_ptr<NativeView> SimPluginFixture::create(int64_t viewId, int64_t controllerId,
                                                     int64_t argb, Rect frame) {
  // Listening comes before the creation, so the UI's handler is already set for whatever the view
  // sends while it is made; `createAsUi` leaves that to the driver.
  ui_->listen(playerViewChannelName(viewId));
  ValueMap args{{Value("controllerId"), Value(controllerId)},
                {Value("backgroundColor"), Value(argb)}};
  HeadlessHost::Creation made =
      host_->createView(viewId, kPlayerViewType, Value(std::move(args)), frame);
  EXPECT_TRUE(made.ok()) << made.error;
  viewIds_.insert(viewId);
  return made.root;
}

std::shared_ptr<NativeView> SimPluginFixture::createAsUi(int64_t viewId, ValueMap args,
                                                         Rect frame) {
  ui_->createView(viewId, kPlayerViewType, Value(std::move(args)), frame,
                  playerViewChannelName(viewId));
  run();
  PlatformView* view = host_->view(viewId);
  EXPECT_NE(view, nullptr);
  // The expectation above does not stop the function, so this return prevents a null dereference
  // and keeps an id without a view out of `viewIds_`.
  if (view == nullptr) return nullptr;
  viewIds_.insert(viewId);
  return view->view();
}

void SimPluginFixture::destroy(int64_t viewId) {
  // A failed assertion returns from this helper only, not from the test, and leaves the id in
  // `viewIds_`.
  ASSERT_TRUE(host_->destroyView(viewId));
  viewIds_.erase(viewId);
  run();
}

void SimPluginFixture::call(int64_t viewId, const std::string& method, ValueMap args) {
  ui_->invoke(playerViewChannelName(viewId), method, Value(std::move(args)));
  run();
}

void SimPluginFixture::load(int64_t viewId, const std::string& url) {
  call(viewId, "load", ValueMap{{Value("url"), Value(url)}});
}

UiReply SimPluginFixture::callSessions(const std::string& method, ValueMap args) {
  // The driver keeps earlier replies, so the count taken here shows that this call added exactly
  // one: with two before, there must be three after, and the third is returned.
  const size_t before = ui_->replies(kSessionsChannelName).size();
  ui_->invoke(kSessionsChannelName, method, Value(std::move(args)));
  run();
  const std::vector<UiReply> replies = ui_->replies(kSessionsChannelName);
  EXPECT_EQ(replies.size(), before + 1) << "replies to " << method;
  return replies.empty() ? UiReply{} : replies.back();
}

std::vector<ValueMap> SimPluginFixture::events(int64_t viewId) const {
  std::vector<ValueMap> out;
  for (const UiInvocation& event : ui_->invocations(playerViewChannelName(viewId))) {
    // Invocations whose arguments are not a map are skipped, so the result can be shorter than the
    // channel's record.
    if (const ValueMap* map = event.arguments.getIf<ValueMap>()) out.push_back(*map);
  }
  return out;
}

std::vector<ValueMap> SimPluginFixture::discarded(int64_t viewId) const {
  std::vector<ValueMap> out;
  for (const UiRecord& r : ui_->records()) {
    // The records mix several kinds for all channels; only discards on this view's channel pass.
    const auto* lost = std::get_if<UiDiscard>(&r);
    if (lost == nullptr || lost->invocation.channel != playerViewChannelName(viewId)) continue;
    if (const ValueMap* map = lost->invocation.arguments.getIf<ValueMap>()) out.push_back(*map);
  }
  return out;
}

Surface pictureIn(const NativeView& view, const TestPicture& picture, Pixel background,
                  int32_t mode) {
  Surface s(view.surface().width, view.surface().height);
  picture.drawInto(s, background, mode);
  return s;
}

Surface backgroundOf(const NativeView& view, Pixel background) {
  return Surface(view.surface().width, view.surface().height, background);
}

std::vector<std::string> typesOf(const std::vector<ValueMap>& events) {
  std::vector<std::string> types;
  for (const ValueMap& e : events) {
    const std::string* type = readIn(&e, "type", readText);
    // The placeholder keeps `types[i]` matched to `events[i]`.
    types.push_back(type != nullptr ? *type : "?");
  }
  return types;
}

}  // namespace vyn::testing
