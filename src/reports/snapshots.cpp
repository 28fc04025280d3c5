/*
 * Turns the run's record into PNG files on disk. observe() keeps track of views and players from
 * each item, writes first frames at once and queues rebinds, which afterStep() writes; atEnd()
 * covers the views still live. All three go through write(), which leaves a failure in error_ for
 * the next afterStep() or atEnd() to return.
 */
#include "reports/snapshots.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "reports/png_file.h"
#include "session/event_types.h"

namespace vyn {

StorySnapshots::StorySnapshots(std::string directory, ViewFinder findView, Clock now)
    : directory_(std::move(directory)), findView_(std::move(findView)), now_(std::move(now)) {}

std::string StorySnapshots::prepare() {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return "cannot make the snapshot directory " + directory_ + ": " + error.message();
  return "";
}

void StorySnapshots::observe(const TranscriptItem& item) {
  if (const auto* created = std::get_if<CreatedItem>(&item)) {
    viewOfRoot_[created->rootNumber] = created->viewId;
    liveViews_.insert(created->viewId);
  } else if (const auto* destroyed = std::get_if<DestroyedItem>(&item)) {
    liveViews_.erase(destroyed->viewId);
  } else if (const auto* op = std::get_if<PlayerOpItem>(&item)) {
    if (op->op.name != "setupVideoWidget" || op->rootNumber == 0) return;
    // A player's first setup only records its root. With root 1 stored, a setup on root 2 queues
    // root 2's view, and repeating root 2 queues nothing.
    auto [before, first] = rootOfPlayer_.try_emplace(op->player, op->rootNumber);
    if (!first && before->second != op->rootNumber) {
      auto view = viewOfRoot_.find(op->rootNumber);
      if (view != viewOfRoot_.end()) rebound_.push_back(view->second);
    }
    before->second = op->rootNumber;
  } else if (const auto* invocation = std::get_if<InvocationItem>(&item)) {
    if (invocation->invocation.method != kEventMethod) return;
    const std::string* text = eventTypeOf(invocation->invocation.arguments);
    if (text && *text == event_type::kFirstFrame)
      write(invocation->viewId, event_type::kFirstFrame);
  }
}

std::string StorySnapshots::afterStep() {
  // The exchange empties the queue, so a rebind is not written again after the next step.
  for (int64_t viewId : std::exchange(rebound_, {})) write(viewId, "rebind");
  return std::exchange(error_, {});
}

std::string StorySnapshots::atEnd() {
  for (int64_t viewId : liveViews_) write(viewId, "end");
  return std::exchange(error_, {});
}

void StorySnapshots::write(int64_t viewId, std::string_view moment) {
  std::shared_ptr<NativeView> view = findView_(viewId);
  // A view with an empty frame has nothing to show.
  if (!view || view->surface().width == 0 || view->surface().height == 0) return;
  // Two 64-bit numbers take at most 20 characters each, so they fit with the fixed text. Time 300
  // and view 1 give "000300ms-view1-".
  char when[64];
  std::snprintf(when, sizeof when, "%06lldms-view%lld-", static_cast<long long>(now_()),
                static_cast<long long>(viewId));
  const std::string name = when + std::string(moment) + ".png";
  const std::string path = (std::filesystem::path(directory_) / name).string();
  std::string why = writePng(view->surface(), path);
  if (!why.empty()) {
    // Later failures don't replace the first one, and a failed path stays out of written_.
    if (error_.empty()) error_ = "cannot write " + path + ": " + why;
    return;
  }
  written_.push_back(path);
}

}  // namespace vyn
