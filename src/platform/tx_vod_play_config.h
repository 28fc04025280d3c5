// The vendor player's configuration for one start: plain settings that `setConfig` hands over.
#ifndef VYN_PLATFORM_TX_VOD_PLAY_CONFIG_H_
#define VYN_PLATFORM_TX_VOD_PLAY_CONFIG_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace vyn {

class TXVodPlayConfig {
 public:
  using Headers = std::map<std::string, std::string>;

  void setHeaders(Headers headers) { headers_ = std::move(headers); }
  void setProgressInterval(double milliseconds) { progressInterval_ = milliseconds; }
  void setEnableAccurateSeek(bool enable) { enableAccurateSeek_ = enable; }
  void setSmoothSwitchBitrate(bool smooth) { smoothSwitchBitrate_ = smooth; }
  void setFirstStartPlayBufferTime(int32_t ms) { firstStartPlayBufferTime_ = ms; }
  void setNextStartPlayBufferTime(int32_t ms) { nextStartPlayBufferTime_ = ms; }
  void setMaxBufferSize(float megabytes) { maxBufferSize_ = megabytes; }
  void setPreferredResolution(int64_t pixels) { preferredResolution_ = pixels; }
  // How much media a start without autoplay loads beyond what its first frame needs, until it
  // plays; and how far ahead of the position a playing start loads. Milliseconds of media.
  void setPrepareBufferMs(int64_t ms) { prepareBufferMs_ = ms; }
  void setBufferAheadMs(int64_t ms) { bufferAheadMs_ = ms; }
  // The key the source's bytes are kept under in the disk cache (platform/vod_preloader.h); empty:
  // the url without its query.
  void setCacheKey(std::string key) { cacheKey_ = std::move(key); }

  const Headers& headers() const { return headers_; }
  double progressInterval() const { return progressInterval_; }
  bool enableAccurateSeek() const { return enableAccurateSeek_; }
  bool smoothSwitchBitrate() const { return smoothSwitchBitrate_; }
  int32_t firstStartPlayBufferTime() const { return firstStartPlayBufferTime_; }
  int32_t nextStartPlayBufferTime() const { return nextStartPlayBufferTime_; }
  float maxBufferSize() const { return maxBufferSize_; }
  int64_t preferredResolution() const { return preferredResolution_; }
  int64_t prepareBufferMs() const { return prepareBufferMs_; }
  int64_t bufferAheadMs() const { return bufferAheadMs_; }
  const std::string& cacheKey() const { return cacheKey_; }

  // Compares all eight fields exactly, so a NaN interval or buffer size makes a configuration
  // unequal even to itself.
  friend bool operator==(const TXVodPlayConfig&, const TXVodPlayConfig&) = default;

 private:
  // What a fresh configuration holds; the plugin sets all eleven before every start.
  Headers headers_;
  double progressInterval_ = 0;
  bool enableAccurateSeek_ = true;
  bool smoothSwitchBitrate_ = false;
  int32_t firstStartPlayBufferTime_ = 100;
  int32_t nextStartPlayBufferTime_ = 250;
  float maxBufferSize_ = 0;
  int64_t preferredResolution_ = 0;
  int64_t prepareBufferMs_ = 0;
  int64_t bufferAheadMs_ = 0;
  std::string cacheKey_;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_TX_VOD_PLAY_CONFIG_H_
