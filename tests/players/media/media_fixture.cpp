/*
 * Runs the player plugin in a headless host on the real clock and lets a test act as its UI.
 * Construction starts the host, UI driver, session store and engines; calls then go out over a
 * view's channel or the sessions channel, and the loop runs until the reply or event shows up
 * among what the driver recorded. Events are read back from those recordings on each query, so
 * waiting means comparing counts before and after. Teardown undoes the start in a fixed order,
 * since each part uses those made before it.
 */
#include "players/media/media_fixture.h"

#include <algorithm>
#include <utility>

#include "players/media/cached_engines.h"
#include "players/media/mpv_player.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "plugin/sessions_channel.h"

namespace vyn::testing {

std::string UiEvent::type() const { return text("type"); }

// Accepts both integer widths a Value can hold. An absent key and a value of another type both
// give -1, so a real -1 cannot be told from either.
int64_t UiEvent::integer(const char* key) const {
  const Value* v = map.find(key);
  if (v == nullptr) return -1;
  if (const int64_t* i = v->getIf<int64_t>()) return *i;
  if (const int32_t* i = v->getIf<int32_t>()) return *i;
  return -1;
}

// A whole number may arrive as an integer: an int32 of 1500 is read through integer() as 1500.0,
// and a string ends up as -1.
double UiEvent::number(const char* key) const {
  const Value* v = map.find(key);
  if (v == nullptr) return -1;
  if (const double* d = v->getIf<double>()) return *d;
  return static_cast<double>(integer(key));
}

std::string UiEvent::text(const char* key) const {
  const Value* v = map.find(key);
  const std::string* s = v == nullptr ? nullptr : v->getIf<std::string>();
  return s == nullptr ? std::string() : *s;
}

std::string channelOf(int64_t viewId) { return playerViewChannelName(viewId); }

namespace {

MpvOptions quickOptions() {
  MpvOptions options;
  // Short, so that a stalled source fails within the test, and without the engine's retries
  // of a connection that broke off (up to 11 s of waiting).
  options.networkTimeoutSeconds = 1;
  options.reconnect = false;
  return options;
}

}  // namespace

MediaFixture::MediaFixture() : MediaFixture(quickOptions()) {}

MediaFixture::MediaFixture(const MediaCacheSettings& cache) : MediaFixture(quickOptions(), cache) {}

// The server is made here and not in start(), so its URLs stay valid across restart().
MediaFixture::MediaFixture(MpvOptions options, const std::optional<MediaCacheSettings>& cache)
    : options_(std::move(options)),
      server_(std::make_unique<MediaServer>(nullptr, ServedFiles{mediaClips().dir, {}})) {
  start(cache);
}

// These checks wait for SetUp because googletest's ASSERT macros return from the function, which a
// constructor does not allow.
void MediaFixture::SetUp() {
  ASSERT_EQ(mediaClips().error, "");
  ASSERT_TRUE(server_->ok());
}

MediaFixture::~MediaFixture() {
  stop();
  server_.reset();
}

void MediaFixture::restart(const std::optional<MediaCacheSettings>& cache) {
  stop();
  start(cache);
}

// Expects the members stop() clears to be empty. Without a cache, cache_ stays null.
void MediaFixture::start(const std::optional<MediaCacheSettings>& cache) {
  host_ = std::make_unique<HeadlessHost>(TaskLoop::Clock::kRealTime);
  ui_ = std::make_unique<UiDriver>(host_->uiMessenger(), host_->loop());
  store_ = std::make_shared<TencentPlayerSessionStore>();
  const std::shared_ptr<TaskPoster> poster = host_->loop().poster();
  TXVodPlayerMaker engines;
  std::shared_ptr<VodPreloader> preloader;
  if (cache) {
    cache_ = MediaCache::open(*cache, poster);
    proxy_ = cache_->proxy();
    CachedEngines cached = cachedEngines(cache_, options_, poster);
    engines = std::move(cached.players);
    preloader = std::move(cached.preloader);
  } else {
    // Works on a copy because options_ is const and serves again after a restart; unless the
    // options name a proxy, each start makes a new one.
    MpvOptions options = options_;
    if (!options.proxy) options.proxy = makeMediaProxy(options);
    proxy_ = options.proxy;
    engines = makeMpvPlayerMaker(poster, options);
  }
  VynTencentPlayerPlugin::registerWith(host_->registrar(),
                                       PlayerViewContext{store_,
                                                         [engines, made = made_] {
                                                           // The counter is shared with the maker and outlives
                                                           // stop(), so the count runs on across restarts.
                                                           ++*made;
                                                           return engines();
                                                         },
                                                         std::move(preloader)});
}

void MediaFixture::stop() {
  for (int64_t viewId : views_) {
    // destroyView leaves its id in views_, so views already gone are skipped here.
    if (host_->hasView(viewId)) ui_->invoke(channelOf(viewId), "dispose", Value());
  }
  views_.clear();
  // Lets the dispose calls be handled while the host and the store still exist.
  host_->loop().runUntilIdle();
  ui_.reset();
  host_.reset();
  // The sessions go with the store, and with the last of their players the engine's teardown
  // thread, which waits for the teardowns: every engine is gone before the next test.
  store_.reset();
  // The proxy goes after the engines it served, before their origin.
  proxy_.reset();
  cache_.reset();
}

void MediaFixture::createView(int64_t viewId) {
  // Listening comes first, so that events sent during creation are recorded too.
  ui_->listen(channelOf(viewId));
  HeadlessHost::Creation made = host_->createView(viewId, kPlayerViewType, std::nullopt, Rect{});
  ASSERT_TRUE(made.ok()) << made.error;
  views_.insert(viewId);
  host_->loop().runUntilIdle();
}

std::shared_ptr<NativeView> MediaFixture::createView(int64_t viewId, const Rect& frame,
                                                     const Value& arguments) {
  std::shared_ptr<NativeView> root = createViewNow(viewId, frame, arguments);
  host_->loop().runUntilIdle();
  return root;
}

std::shared_ptr<NativeView> MediaFixture::createViewNow(int64_t viewId, const Rect& frame,
                                                        const Value& arguments) {
  ui_->listen(channelOf(viewId));
  HeadlessHost::Creation made = host_->createView(viewId, kPlayerViewType, arguments, frame);
  // EXPECT rather than ASSERT, as a function returning a value cannot use the latter; after a
  // failure the id is still noted, and stop() checks it against the host.
  EXPECT_TRUE(made.ok()) << made.error;
  views_.insert(viewId);
  return made.root;
}

void MediaFixture::destroyView(int64_t viewId) {
  ASSERT_TRUE(host_->destroyView(viewId));
  host_->loop().runUntilIdle();
}

void MediaFixture::call(int64_t viewId, const std::string& method, const Value& arguments) {
  // Replies accumulate per channel, so only a count above this one shows that the new call was
  // answered.
  const size_t before = ui_->replies(channelOf(viewId)).size();
  ui_->invoke(channelOf(viewId), method, arguments);
  EXPECT_TRUE(runUntil([&] { return ui_->replies(channelOf(viewId)).size() > before; }, 5000))
      << "no reply to " << method;
}

MethodResponse MediaFixture::callSessions(const std::string& method, const Value& arguments) {
  const size_t before = ui_->replies(kSessionsChannelName).size();
  ui_->invoke(kSessionsChannelName, method, arguments);
  EXPECT_TRUE(runUntil([&] { return ui_->replies(kSessionsChannelName).size() > before; }, 5000))
      << "no reply to " << method;
  const std::vector<UiReply> replies = ui_->replies(kSessionsChannelName);
  // With no reply in time the test has failed already, and the caller gets a default response.
  return replies.size() > before ? replies.back().response : MethodResponse();
}

void MediaFixture::load(int64_t viewId, const std::string& url, bool autoplay,
                        int64_t startPositionMs, const ValueMap& headers) {
  ValueMap args{{Value("url"), Value(url)}, {Value("autoplay"), Value(autoplay)}};
  // Optional arguments are left out rather than sent as zero or empty, so a start position of 0 or
  // less never reaches the plugin.
  if (startPositionMs > 0) args.set("startPositionMs", Value(startPositionMs));
  if (!headers.empty()) args.set("headers", Value(headers));
  call(viewId, "load", Value(std::move(args)));
}

UiEvent MediaFixture::waitFor(int64_t viewId, const std::string& type, int64_t timeoutMs) {
  // Events already received do not count: with three so far, the search starts at index 3. One
  // that arrived during an earlier call() is therefore missed here.
  const size_t seen = events(viewId).size();
  UiEvent found;
  const bool came = runUntil(
      [&] {
        std::vector<UiEvent> all = events(viewId);
        for (size_t i = seen; i < all.size(); ++i) {
          if (all[i].type() == type) {
            found = all[i];
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  if (!came) {
    std::string got;
    for (const std::string& t : types(viewId)) got += " " + t;
    ADD_FAILURE() << "no \"" << type << "\" event on view " << viewId << " within " << timeoutMs
                  << " ms; events:" << got;
  }
  return found;
}

void MediaFixture::runFor(int64_t ms) { host_->loop().advance(ms); }

bool MediaFixture::runUntil(const std::function<bool()>& done, int64_t timeoutMs) {
  // In slices: `done` may watch the server's threads, which post nothing to the loop.
  const int64_t end = host_->loop().now() + timeoutMs;
  for (;;) {
    const int64_t left = end - host_->loop().now();
    // The time left is taken before the slice, so a 120 ms wait runs slices of about 50, 50 and 20
    // ms, then a last one of zero that still checks the condition before giving up.
    if (host_->loop().runUntil(done, std::clamp<int64_t>(left, 0, 50))) return true;
    if (left <= 0) return false;
  }
}

std::vector<UiEvent> MediaFixture::events(int64_t viewId) const {
  std::vector<UiEvent> out;
  for (const UiInvocation& invocation : ui_->invocations(channelOf(viewId))) {
    // Invocations whose arguments are not a map are skipped, so indexes count events, not
    // invocations.
    if (const ValueMap* map = invocation.arguments.getIf<ValueMap>()) {
      out.push_back({invocation.time, *map});
    }
  }
  return out;
}

std::vector<std::string> MediaFixture::types(int64_t viewId) const {
  std::vector<std::string> out;
  for (const UiEvent& e : events(viewId)) out.push_back(e.type());
  return out;
}

}  // namespace vyn::testing
