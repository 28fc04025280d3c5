#include "players/media/mpv_picture.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "players/picture_placement.h"

namespace vyn {
namespace {

// The engine's fast paths want rows, and the first pixel, on 64-byte boundaries.
constexpr size_t kAlignment = 64;
// A picture side past this is not drawn: filling a view with a picture of an extreme shape
// would otherwise render a cropped picture of unbounded size.
constexpr int32_t kMaxRenderSide = 4 * NativeView::kMaxSurfaceSide;

// The first and one past the last pixel whose centre lies in [from, from + length).
std::pair<int32_t, int32_t> pixelSpan(double from, double length) {
  return {static_cast<int32_t>(std::ceil(from - 0.5)),
          static_cast<int32_t>(std::ceil(from + length - 0.5))};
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
  const std::optional<Placement> placement =
      placePicture(surface.width, surface.height, videoWidth, videoHeight, renderMode);
  const auto [x0, x1] =
      placement ? pixelSpan(placement->x, placement->width) : std::pair<int32_t, int32_t>{0, 0};
  const auto [y0, y1] =
      placement ? pixelSpan(placement->y, placement->height) : std::pair<int32_t, int32_t>{0, 0};
  const int32_t width = x1 - x0;
  const int32_t height = y1 - y0;
  if (width <= 0 || height <= 0 || width > kMaxRenderSide || height > kMaxRenderSide) {
    skip();
    surface.fill(background);
    return false;
  }

  // The picture's own shape is already in the size asked for, so the engine stretches it to
  // exactly that (keepaspect off) and never adds bars of its own.
  size_t stride = (static_cast<size_t>(width) * 4 + kAlignment - 1) / kAlignment * kAlignment;
  staging_.resize(stride * static_cast<size_t>(height) + kAlignment);
  void* start = staging_.data();
  size_t room = staging_.size();
  std::align(kAlignment, stride * static_cast<size_t>(height), start, room);
  int size[2] = {width, height};
  char format[] = "rgb0";
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, start},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_render(context_, params) < 0) return false;

  const auto* rows = static_cast<const uint8_t*>(start);
  for (int32_t y = 0; y < surface.height; ++y) {
    const bool rowInside = y >= y0 && y < y1;
    const uint8_t* row = rows + static_cast<size_t>(y - (rowInside ? y0 : y)) * stride;
    for (int32_t x = 0; x < surface.width; ++x) {
      if (!rowInside || x < x0 || x >= x1) {
        surface.set(x, y, background);
        continue;
      }
      const uint8_t* p = row + static_cast<size_t>(x - x0) * 4;
      surface.set(x, y, Pixel{p[0], p[1], p[2], 255});
    }
  }
  return true;
}

}  // namespace vyn
