// The picture of an engine player: libmpv's software renderer drawing the engine's frames into
// the native view the player is set up on, at the view's size, filled or fitted as the render
// mode says (players/picture_placement.h), with the view's background beside a fitted picture.
// The engine renders straight into the view's surface, whose pixels it writes in their own
// format (RGBA, opaque), and only the part of the picture that the view shows: a fitted picture
// into its rectangle of the surface, a filled one into the whole surface, cropped by the engine
// before it scales. Where its writes past a row's end would leave the surface, it renders
// beside, into rows of the picture's own, which are copied in.
//
// Threads. The engine calls its update callback on a thread of its own; that callback only
// calls `Wakeup`, which must do no more than post a task to the platform thread. Everything
// else is for the platform thread. The render context is made before the engine loads anything
// (the engine's video output needs it from the start) and must be freed before the engine is
// destroyed: `release` hands it over for that, so that both can go off the platform thread.
#ifndef VYN_PLAYERS_MEDIA_MPV_PICTURE_H_
#define VYN_PLAYERS_MEDIA_MPV_PICTURE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/native_view.h"

struct mpv_handle;
struct mpv_render_context;

namespace vyn {

class MpvPicture {
 public:
  // Called on an engine thread when a new frame, or a redraw, is due.
  using Wakeup = std::function<void()>;

  // For before the engine is initialised: the libmpv video output, and a picture that covers
  // whatever it is rendered into, cropped where the shapes differ (see `render`). Scaled and
  // converted by libswscale's fast paths, on the calling thread: the engine's other scaler
  // (zimg) costs about seven times as much on one thread for a 1080p picture shown at its own
  // size, and by default spreads it over a pool of up to a thread per core in each player
  // (seven more threads for a 1080p view here); at a phone view's size the two look the same
  // (scripts/bench engine).
  static constexpr std::pair<const char*, const char*> kSettings[] = {{"vo", "libmpv"},
                                                                      {"keepaspect", "yes"},
                                                                      {"panscan", "1"},
                                                                      {"sws-allow-zimg", "no"},
                                                                      {"sws-fast", "yes"}};

  // REQUIRES: `engine` is initialised with `kSettings` and has loaded nothing yet.
  MpvPicture(mpv_handle* engine, Wakeup wakeup);
  MpvPicture(const MpvPicture&) = delete;
  MpvPicture& operator=(const MpvPicture&) = delete;
  // Frees the render context, if `release` has not taken it.
  ~MpvPicture();

  bool usable() const { return context_ != nullptr; }
  // Stops the wakeups (waiting for one that runs right now) and hands the render context over,
  // to be freed before the engine goes; nothing is drawn any more.
  mpv_render_context* release();

  // What a posted wakeup does: takes the engine's next frame, if one is due, and draws it into
  // `view` (nullptr: the frame is taken and only held, so that playback is not held up). A
  // redraw before the first new frame since the last start is dropped. Returns true when a
  // frame was drawn into a view.
  bool update(NativeView* view, int32_t renderMode, int32_t videoWidth, int32_t videoHeight);
  // Takes the engine's next frame, if one is due, and drops it as not the current source's:
  // the next redraw has nothing to draw until a frame comes in `update`.
  void drop();
  // Draws the frame held into `view` again (a new view, a new mode); false when there is none.
  bool redraw(NativeView& view, int32_t renderMode, int32_t videoWidth, int32_t videoHeight);
  // Whether a frame of the current start was taken, drawn or not. The engine's render context
  // keeps the last frame taken, as it came out of the decoder, until the next one or the next
  // source: that is the frame held, drawn again at any size without the engine's help.
  bool holdsFrame() const { return hasFrame_; }
  // A new start: the next frame is the first again, and none is held until it comes.
  void forgetFrame() { hasFrame_ = false; }

 private:
  struct Callback;
  // How far past the end of a row the engine may write. Converting a picture shown at its own
  // size, it writes whole blocks of 16 pixels: 32 bytes past a 360-pixel row (measured). Below
  // any other row that lands in the surface, where the next row or the background covers it;
  // past the surface's last row it lands in another block of the heap, which breaks later,
  // elsewhere (a portrait clip in a phone's view did). So a target whose last row ends less
  // than this before the surface's end is rendered beside, into rows of the picture's own
  // aligned so that the engine writes them in place (it writes in place only into rows aligned
  // to 32 bytes), and copied in.
  static constexpr size_t kRowOverrun = 64;
  static constexpr size_t kRowAlignment = 64;

  // Renders the current frame into the part of the surface the picture covers, and paints the
  // background around it.
  bool render(NativeView& view, int32_t renderMode, int32_t videoWidth, int32_t videoHeight);
  bool renderInto(uint8_t* at, size_t stride, int32_t width, int32_t height);
  void skip();

  std::unique_ptr<Callback> callback_;
  mpv_render_context* context_ = nullptr;
  bool hasFrame_ = false;
  // The rows drawn beside the surface, kept for the next frame: as large as the last target so
  // drawn (a filled 360x640 view: 0.9 MB), for as long as the picture lives.
  std::vector<uint8_t> beside_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_PICTURE_H_
