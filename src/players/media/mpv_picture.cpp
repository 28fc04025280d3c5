#include "players/media/mpv_picture.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "players/picture_placement.h"

namespace vyn {
namespace {

// The part of a surface that a picture covers, in whole pixels: those whose centres lie on it.
struct Target {
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// A picture thinner than a pixel (a strip of 8190x16 fitted to a 360-pixel width is 0.7 pixels
// high) covers the pixel its middle lies on: it shows as a line, not as nothing.
Target targetOf(const Surface& surface, const Placement& placed) {
  const auto at = [](double edge, int32_t size) {
    return static_cast<int32_t>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(size)));
  };
  const auto span = [&](double start, double length, int32_t size) {
    int32_t from = at(start, size);
    int32_t to = at(start + length, size);
    if (to <= from && length > 0 && size > 0) {
      from = std::clamp(static_cast<int32_t>(std::floor(start + length / 2)), 0, size - 1);
      to = from + 1;
    }
    return std::pair{from, to};
  };
  const auto [x0, x1] = span(placed.x, placed.width, surface.width);
  const auto [y0, y1] = span(placed.y, placed.height, surface.height);
  return {x0, x1, y0, y1};
}

// The engine works out which part of the picture a target shows in int arithmetic, from the
// picture's overhang past one edge times the source's side, which overflows past 2^31 (with
// room here for its rounding of the picture's size, up to twice the true one for a picture that
// fits as a sliver a pixel or two thick).
bool withinEngineRange(const Placement& placed, const Target& target, int32_t videoWidth,
                       int32_t videoHeight) {
  constexpr double kRoom = 1 << 29;
  return (placed.width - (target.x1 - target.x0)) / 2 * videoWidth < kRoom &&
         (placed.height - (target.y1 - target.y0)) / 2 * videoHeight < kRoom;
}

// Everything of `surface` outside the columns [x0, x1) of the rows [y0, y1).
void paintAround(Surface& surface, int32_t x0, int32_t x1, int32_t y0, int32_t y1, Pixel pixel) {
  const auto width = static_cast<size_t>(surface.width);
  surface.fill(pixel, 0, static_cast<size_t>(y0) * width);
  for (auto y = static_cast<size_t>(y0); y < static_cast<size_t>(y1); ++y) {
    surface.fill(pixel, y * width, static_cast<size_t>(x0));
    surface.fill(pixel, y * width + static_cast<size_t>(x1), width - static_cast<size_t>(x1));
  }
  surface.fill(pixel, static_cast<size_t>(y1) * width,
               static_cast<size_t>(surface.height - y1) * width);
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
  if (!hasFrame_) {
    // A redraw shows again the frame the engine holds, which may be of the source before:
    // only a new frame starts the picture.
    mpv_render_frame_info next{};
    mpv_render_param info{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &next};
    if (mpv_render_context_get_info(context_, info) >= 0 &&
        (next.flags & MPV_RENDER_FRAME_INFO_REDRAW) != 0) {
      skip();
      return false;
    }
  }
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
  // Without it, taking a new frame waits until the engine's video thread has moved on past it.
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skipRendering},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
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
  // The target is the part of the surface that the picture covers: the picture's own
  // rectangle when it fits, the whole surface when it fills. The engine covers the target with
  // the picture (panscan), so it crops a filled picture to what the view shows before it
  // scales, and at most a fraction of a pixel of a fitted one.
  std::optional<Placement> placed =
      placePicture(surface.width, surface.height, videoWidth, videoHeight, renderMode);
  Target target = placed ? targetOf(surface, *placed) : Target{};
  if (placed && !withinEngineRange(*placed, target, videoWidth, videoHeight)) {
    // Too wide or tall a picture for the engine to fill the view with: it is fitted instead.
    placed = placePicture(surface.width, surface.height, videoWidth, videoHeight, kRenderModeFit);
    target = targetOf(surface, *placed);
  }
  if (target.empty()) {
    skip();
    surface.fill(background);
    return false;
  }
  const auto [x0, x1, y0, y1] = target;
  const auto rowBytes = static_cast<size_t>(x1 - x0) * 4;
  const auto rows = static_cast<size_t>(y1 - y0);

  // Straight into the surface, whose rows are the target's rows with the surface's stride,
  // unless the engine's writes past the last row would leave the surface's bytes.
  uint8_t* start = surface.bytes.data() + static_cast<size_t>(y0) * surface.stride() +
                   static_cast<size_t>(x0) * 4;
  const size_t after = surface.bytes.size() - static_cast<size_t>(start - surface.bytes.data()) -
                       (rows - 1) * surface.stride() - rowBytes;
  bool drawn = false;
  if (after >= kRowOverrun) {
    drawn = renderInto(start, surface.stride(), x1 - x0, y1 - y0);
  } else {
    // Beside, in rows of its own with room after them, then copied in.
    const size_t stride = (rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    beside_.resize(stride * rows + kRowOverrun + kRowAlignment);
    void* space = beside_.data();
    size_t room = beside_.size();
    auto* rendered =
        static_cast<uint8_t*>(std::align(kRowAlignment, stride * rows + kRowOverrun, space, room));
    drawn = renderInto(rendered, stride, x1 - x0, y1 - y0);
    for (size_t row = 0; drawn && row < rows; ++row) {
      std::memcpy(start + row * surface.stride(), rendered + row * stride, rowBytes);
    }
  }
  if (!drawn) {
    surface.fill(background);
    return false;
  }
  // Also where the engine may have written past the target's rows, into the gaps between them.
  paintAround(surface, x0, x1, y0, y1, background);
  return true;
}

bool MpvPicture::renderInto(uint8_t* at, size_t stride, int32_t width, int32_t height) {
  int size[2] = {width, height};
  // The engine's name for the surface's layout: its alpha comes out opaque.
  char format[] = "rgba";
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, at},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  return mpv_render_context_render(context_, params) >= 0;
}

}  // namespace vyn
