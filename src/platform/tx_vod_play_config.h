// The vendor player's configuration for one start: plain settings that `setConfig` hands over.
#ifndef VYN_PLATFORM_TX_VOD_PLAY_CONFIG_H_
#define VYN_PLATFORM_TX_VOD_PLAY_CONFIG_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace vyn {

// A plain copyable value: the setters store what they are given without checking ranges, and the
// getters return it unchanged.
class TXVodPlayConfig {
 public:
  using Headers = std::map<std::string, std::string>;

  // Replaces the whole set rather than merging into it; a caller that moves its map in pays for no
  // copy.
  void setHeaders(Headers headers) { headers_ = std::move(headers); }
  void setProgressInterval(double milliseconds) { progressInterval_ = milliseconds; }
  void setEnableAccurateSeek(bool enable) { enableAccurateSeek_ = enable; }
  void setSmoothSwitchBitrate(bool smooth) { smoothSwitchBitrate_ = smooth; }
  void setFirstStartPlayBufferTime(int32_t ms) { firstStartPlayBufferTime_ = ms; }
  void setNextStartPlayBufferTime(int32_t ms) { nextStartPlayBufferTime_ = ms; }
  void setMaxBufferSize(float megabytes) { maxBufferSize_ = megabytes; }
  void setPreferredResolution(int64_t pixels) { preferredResolution_ = pixels; }

  // A reference into this object: it ends with the configuration and shows the new headers after a
  // later `setHeaders`.
  const Headers& headers() const { return headers_; }
  double progressInterval() const { return progressInterval_; }
  bool enableAccurateSeek() const { return enableAccurateSeek_; }
  bool smoothSwitchBitrate() const { return smoothSwitchBitrate_; }
  int32_t firstStartPlayBufferTime() const { return firstStartPlayBufferTime_; }
  int32_t nextStartPlayBufferTime() const { return nextStartPlayBufferTime_; }
  float maxBufferSize() const { return maxBufferSize_; }
  int64_t preferredResolution() const { return preferredResolution_; }

  // Compares all eight fields exactly, so a NaN interval or buffer size makes a configuration
  // unequal even to itself.
  friend bool operator==(const TXVodPlayConfig&, const TXVodPlayConfig&) = default;

 private:
  // What a fresh configuration holds; the plugin sets all eight before every start.
  Headers headers_;
  double progressInterval_ = 0;
  bool enableAccurateSeek_ = true;
  bool smoothSwitchBitrate_ = false;
  // Whole milliseconds, as is the next field, whereas the progress interval may carry a fraction.
  int32_t firstStartPlayBufferTime_ = 100;
  int32_t nextStartPlayBufferTime_ = 250;
  float maxBufferSize_ = 0;
  int64_t preferredResolution_ = 0;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_TX_VOD_PLAY_CONFIG_H_
