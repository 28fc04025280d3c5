// A playback session: one vendor player and the few facts the plugin keeps about its playback,
// and the one outgoing message, the "event" invocation on the bound view's channel.
//
// Sessions are shared by the store and the views bound to them; a session refers to its render
// view and channel only weakly. Used on the host's platform thread only, where the vendor player
// also calls its listener back.
#ifndef VYN_SESSION_SESSION_H_
#define VYN_SESSION_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/method_channel.h"
#include "platform/native_view.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"

namespace vyn {

class TencentPlayerSession final : public TXVodPlayListener {
 public:
  // Makes the session's player with the platform's player maker and registers as its listener.
  TencentPlayerSession();
  // Makes no vendor call; the player goes with the session.
  ~TencentPlayerSession() override;

  // Sends one "event" with the player's snapshot under `extras`: "type", "positionMs",
  // "durationMs", "bufferedPositionMs", "buffering" (false) and "playbackSpeed", each replaced by
  // an extra of the same key. Sends nothing, and asks the player nothing, once released; sends
  // nothing while no channel is bound.
  void event(const std::string& type, const ValueMap& extras = {});

  // Loads and starts a source from the "load" command's argument map (nullptr: none), reporting
  // "buffering" on success and "error" otherwise.
  void load(const ValueMap* args);

  // Detaches the listener, stops the player, removes its surface and clears the links; only the
  // first call does anything. The session stays silent from then on.
  void release();

  // The vendor's callbacks.
  void onPlayEvent(TXVodPlayer& player, int32_t event, const ValueMap* param) override;
  void onNetStatus(TXVodPlayer& player, const ValueMap* param) override;

  // The fields are read and written directly by the view, its commands and the translators.
  const std::unique_ptr<TXVodPlayer> player;
  std::weak_ptr<NativeView> renderView;
  std::weak_ptr<MethodChannel> channel;
  float playbackSpeed = 1.0f;
  bool fillMode = false;
  bool firstFrameSent = false;
  bool released = false;
  int64_t lastVideoWidth = 0;
  int64_t lastVideoHeight = 0;

 private:
  // Reports "diagnostic" "videoSize" over `extras` when width and height are both at least 1 and
  // differ from the last size reported, and remembers the size. Both vendor callbacks bring sizes,
  // and the UI hears of each new one once, whichever brings it first.
  void reportVideoSize(int64_t width, int64_t height, ValueMap extras);
};

// The vendor render mode that goes with a fill flag: 0 fills the view, 1 fits inside it.
int32_t renderModeFor(bool fillMode);

// A vendor time in seconds as whole milliseconds for the UI: the product with 1000 taken in
// 32-bit float arithmetic, rounded half away from zero; 0 for anything not above 0 (NaN too), and
// saturated where it does not fit in 64 bits.
int64_t secondsToMs(float seconds);

}  // namespace vyn

#endif  // VYN_SESSION_SESSION_H_
