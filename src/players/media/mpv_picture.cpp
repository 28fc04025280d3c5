#include "players/media/mpv_picture.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "players/picture_placement.h"

namespace vyn {
namespace {

// The first and one past the last pixel whose centre lies in [from, from + length), held to
// [0, size).
std::pair<int32_t, int32_t> pixelSpan(double from, double length, int32_t size) {
  const auto at = [size](double edge) {
    return static_cast<int32_t>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(size)));
  };
  return {at(from), at(from + length)};
}

// The engine works out which part of the picture a target shows in int arithmetic, from the
// picture's overhang past one edge times the source's side, and overflows past 2^31 (with room
// here for its rounding of the picture's size, which is up to twice the true one for a picture
// that fits as a sliver one pixel thick).
bool withinEngineRange(double placed, int32_t shown, int32_t source) {
  constexpr double kRoom = 1 << 29;
  return (placed - shown) / 2 * source < kRoom;
}

void paint(uint8_t* at, size_t pixels, Pixel pixel) {
  for (size_t i = 0; i < pixels; ++i, at += 4) {
    at[0] = pixel.red;
    at[1] = pixel.green;
    at[2] = pixel.blue;
    at[3] = pixel.alpha;
  }
}

// Everything of `surface` outside the columns [x0, x1) of the rows [y0, y1).
void paintAround(Surface& surface, int32_t x0, int32_t x1, int32_t y0, int32_t y1, Pixel pixel) {
  const auto width = static_cast<size_t>(surface.width);
  uint8_t* rows = surface.bytes.data();
  paint(rows, static_cast<size_t>(y0) * width, pixel);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = rows + static_cast<size_t>(y) * surface.stride();
    paint(row, static_cast<size_t>(x0), pixel);
    paint(row + static_cast<size_t>(x1) * 4, width - static_cast<size_t>(x1), pixel);
  }
  paint(rows + static_cast<size_t>(y1) * surface.stride(),
        static_cast<size_t>(surface.height - y1) * width, pixel);
}

}  // namespace

// What the engine's update callback reaches. The callback runs under the render context's own
// lock, and clearing it waits for that lock, so once cleared nothing calls it any more.
struct MpvPicture::Callback {
  Wakeup wakeup;
  static void onUpdate(void* data) { static_cast<Callback*>(data)->wakeup(); }
};

MpvPicture::MpvPicture(mpv_handle* engine, Wakeup wakeup)
    : callback_(std::make_unique<Callback>(Callback{std::move(wakeup)})) {
  if (engine == nullptr) return;
  char apiType[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_create(&context_, engine, params) < 0) {
    context_ = nullptr;
    return;
  }
  mpv_render_context_set_update_callback(context_, &Callback::onUpdate, callback_.get());
}

MpvPicture::~MpvPicture() {
  if (mpv_render_context* context = release()) mpv_render_context_free(context);
}

mpv_render_context* MpvPicture::release() {
  if (context_ != nullptr) mpv_render_context_set_update_callback(context_, nullptr, nullptr);
  return std::exchange(context_, nullptr);
}

bool MpvPicture::update(NativeView* view, int32_t renderMode, int32_t videoWidth,
                        int32_t videoHeight) {
  if (context_ == nullptr) return false;
  if ((mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME) == 0) return false;
  hasFrame_ = true;
  if (view == nullptr) {
    skip();
    return false;
  }
  return render(*view, renderMode, videoWidth, videoHeight);
}

void MpvPicture::drop() {
  if (context_ != nullptr && (mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME) != 0) {
    skip();
  }
}

bool MpvPicture::redraw(NativeView& view, int32_t renderMode, int32_t videoWidth,
                        int32_t videoHeight) {
  if (context_ == nullptr || !hasFrame_) return false;
  return render(view, renderMode, videoWidth, videoHeight);
}

void MpvPicture::skip() {
  int skipRendering = 1;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skipRendering},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context_render(context_, params);
}

bool MpvPicture::render(NativeView& view, int32_t renderMode, int32_t videoWidth,
                        int32_t videoHeight) {
  Surface& surface = view.surface();
  if (surface.width == 0 || surface.height == 0) {
    // A view without pixels shows the frame as much as it can: the frame counts as shown.
    skip();
    return videoWidth > 0 && videoHeight > 0;
  }
  const Pixel background = Pixel::of(view.backgroundColor());
  const std::optional<Placement> placed =
      placePicture(surface.width, surface.height, videoWidth, videoHeight, renderMode);
  // The target is the part of the surface that the picture covers: the picture's own
  // rectangle when it fits, the whole surface when it fills. The engine covers the target with
  // the picture (panscan), so it crops a filled picture to what the view shows before it
  // scales, and at most a fraction of a pixel of a fitted one.
  const auto [x0, x1] =
      placed ? pixelSpan(placed->x, placed->width, surface.width) : std::pair<int32_t, int32_t>{};
  const auto [y0, y1] =
      placed ? pixelSpan(placed->y, placed->height, surface.height) : std::pair<int32_t, int32_t>{};
  if (x1 <= x0 || y1 <= y0 || !withinEngineRange(placed->width, x1 - x0, videoWidth) ||
      !withinEngineRange(placed->height, y1 - y0, videoHeight)) {
    skip();
    surface.fill(background);
    return false;
  }

  // Straight into the surface, whose rows are the target's rows with the surface's stride.
  uint8_t* start = surface.bytes.data() + static_cast<size_t>(y0) * surface.stride() +
                   static_cast<size_t>(x0) * 4;
  size_t stride = surface.stride();
  int size[2] = {x1 - x0, y1 - y0};
  // The engine's name for the surface's layout: its alpha comes out opaque.
  char format[] = "rgba";
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, start},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_render(context_, params) < 0) {
    surface.fill(background);
    return false;
  }
  // Also where the engine may have written past the target's rows, into the gaps between them.
  paintAround(surface, x0, x1, y0, y1, background);
  return true;
}

}  // namespace vyn
