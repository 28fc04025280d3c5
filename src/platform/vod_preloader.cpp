/*
 * Keeps the process-wide preloader in one function-local slot: installing swaps the slot's
 * pointer, and each reader gets a shared reference of its own.
 */
#include "platform/vod_preloader.h"

#include <utility>

namespace vyn {
namespace {

std::shared_ptr<VodPreloader>& installed() {
  static std::shared_ptr<VodPreloader> preloader;
  return preloader;
}

}  // namespace

std::shared_ptr<VodPreloader> setVodPreloader(std::shared_ptr<VodPreloader> preloader) {
  return std::exchange(installed(), std::move(preloader));
}

std::shared_ptr<VodPreloader> installedVodPreloader() { return installed(); }

}  // namespace vyn
