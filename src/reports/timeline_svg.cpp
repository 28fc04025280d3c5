#include "reports/timeline_svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json_value.h"
#include "players/sim/sim_player.h"
#include "plugin/command_table.h"
#include "plugin/sessions_channel.h"
#include "session/event_extras.h"
#include "session/event_types.h"
#include "session/source_loading.h"

namespace vyn {
namespace {

// The page: lanes share one time axis between kPlotLeft and kPlotRight.
constexpr double kWidth = 1400;
// The space left of this holds the lanes' captions, which are anchored at their right end so that
// they stop just short of the plot.
constexpr double kPlotLeft = 150;
// The 150 units between here and the page's edge leave room for labels of marks near the end of
// the run.
constexpr double kPlotRight = 1250;
constexpr double kAxisTop = 44;
constexpr double kFirstLaneTop = 70;
// A lane, top to bottom: its heading, the binding band, the position plot, then rows of event
// markers and rows of call ticks, each packed so that no two labels overlap.
constexpr double kHeading = 18;
constexpr double kBandHeight = 16;
constexpr double kPlotHeight = 96;
constexpr double kRowHeight = 15;
constexpr double kLaneGap = 26;
// Bounds a lane's height however many marks it has: events and calls take at most 5 * 15 = 75
// units each.
constexpr size_t kMaxRows = 5;
// Text is 11px sans-serif; this is a safe width per character for packing labels.
constexpr double kCharWidth = 6.4;

// Taken in turn by a lane's bindings; the seventh starts again with the first colour.
constexpr std::array<const char*, 6> kBindingColours = {"#4e79a7", "#f28e2b", "#59a14f",
                                                        "#b07aa1", "#76b7b2", "#edc948"};

struct TypeStyle {
  std::string_view type;
  const char* colour;
};
// The order here is also the order of the legend, which leaves out progress because its line entry
// explains the dots. An event type missing from this table is drawn in kOtherEventColour and gets
// no legend entry.
constexpr TypeStyle kEventColours[] = {
    {event_type::kProgress, "#1f4e9c"},   {event_type::kBuffering, "#e08a00"},
    {event_type::kReady, "#2a7ab0"},      {event_type::kDiagnostic, "#8c8c8c"},
    {event_type::kFirstFrame, "#1a9850"}, {event_type::kPlaying, "#33a02c"},
    {event_type::kPaused, "#6a3d9a"},     {event_type::kEnded, "#222222"},
    {event_type::kError, "#d7191c"},
};
constexpr const char* kOtherEventColour = "#999999";
constexpr const char* kFailureColour = "#d7191c";

const char* colourOf(std::string_view type) {
  for (const TypeStyle& s : kEventColours) {
    if (s.type == type) return s.colour;
  }
  return kOtherEventColour;
}

// Text safe for XML: printable (control characters and broken UTF-8 become what JSON shows for
// them) and escaped.
std::string xmlText(std::string_view text) {
  // The dump is a quoted JSON string, so the first and last characters are cut off to leave the
  // bare text.
  std::string printable = dumpJson(Json(std::string(text)));
  printable = printable.substr(1, printable.size() - 2);
  // JSON escapes quotes and backslashes; put those back, they are fine in XML once escaped.
  std::string unescaped;
  // Takes an escaped pair as one unit by stepping over its backslash, so the second backslash of a
  // pair cannot start another escape. Other escapes stay visible: a line break in the text is
  // shown as a backslash and an "n".
  for (size_t i = 0; i < printable.size(); ++i) {
    if (printable[i] == '\\' && i + 1 < printable.size() &&
        (printable[i + 1] == '"' || printable[i + 1] == '\\')) {
      ++i;
    }
    unescaped += printable[i];
  }
  std::string out;
  // One pass over the characters, so the ampersand of an entity just written is not escaped again.
  for (char c : unescaped) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A class name: letters, digits, '-' and '_' kept, anything else as '_'.
std::string classToken(std::string_view text) {
  // An empty class would leave the element without a token to select it by; events whose payload
  // names no type end up here.
  if (text.empty()) return "unknown";
  std::string out;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    out += keep ? c : '_';
  }
  return out;
}

// A coordinate with at most one decimal.
std::string num(double d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", d);
  std::string s = buffer;
  // Drops a zero decimal to keep the document short: 150 gives "150.0" and then "150", while 12.5
  // stays "12.5".
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

size_t characters(std::string_view text) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the number of code
  // points: a two-byte "é" counts once.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

double textWidth(std::string_view text) {
  return static_cast<double>(characters(text)) * kCharWidth;
}

// At most `limit` characters, cut with an ellipsis.
std::string shortened(std::string text, size_t limit) {
  // `limit` must be at least 1, as `limit - 1` below is unsigned. The ellipsis counts towards the
  // limit: ten characters with a limit of 8 become seven and the ellipsis.
  if (characters(text) <= limit) return text;
  size_t bytes = 0;
  for (size_t n = 0; bytes < text.size() && n < limit - 1; ++n) {
    // Steps over a lead byte and then its continuation bytes, so the cut never falls inside a
    // character.
    ++bytes;
    while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return text.substr(0, bytes) + "\u2026";
}

// A time on the axis: "1.5s", or "2m30s" from a minute on.
std::string axisLabel(int64_t ms) {
  // Only whole seconds take the minute form: 90000 gives "1m30s" and 120000 gives "2m", but 61500
  // falls through to "61.5s" so that no fraction is lost.
  if (ms >= 60000 && ms % 1000 == 0) {
    const int64_t s = ms / 1000;
    return std::to_string(s / 60) + "m" + (s % 60 ? std::to_string(s % 60) + "s" : "");
  }
  char buffer[32];
  // to_chars writes the shortest text that reads back as the same number, so 1500 gives "1.5" and
  // 2000 gives "2", with no trailing zeros to trim.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(ms) / 1000.0);
  return std::string(buffer, r.ptr) + "s";
}

// A step that gives at most about twelve ticks: 1, 2 or 5 times a power of ten below ten
// seconds, and steps that read as clock time above.
int64_t tickStep(int64_t range) {
  constexpr int64_t kSecond = 1000;
  constexpr int64_t kMinute = 60 * kSecond;
  constexpr int64_t kClockSteps[] = {10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute,
                                     2 * kMinute,  5 * kMinute,  10 * kMinute, 15 * kMinute,
                                     30 * kMinute, 60 * kMinute};
  // Tries the steps from small to large and takes the first that is coarse enough. For a range of
  // 30000 the step 1000 gives 30 and 2000 gives 15, both too many; 5000 gives 6 and is returned.
  // The division rounds down and the tick at zero comes on top, so there can be 13 ticks.
  for (int64_t step = 1; step < 10 * kSecond; step *= 10) {
    for (int64_t m : {1, 2, 5}) {
      if (range / (step * m) <= 12) return step * m;
    }
  }
  for (int64_t step : kClockSteps) {
    if (range / step <= 12) return step;
  }
  // Past the table the hours double until they fit: a range of 30 hours goes from 30 to 15 to 7
  // intervals and gets a step of 4 hours.
  int64_t step = 60 * kMinute;
  while (range / step > 12) step *= 2;
  return step;
}

// The words a call's tick may carry after the method, each showing the argument under its key;
// `value` is nullptr when the call has none there.
std::string urlWord(const Value* value) {
  const std::string* text = value != nullptr ? readText(*value) : nullptr;
  if (text == nullptr) return "(no url)";
  // The url as the session and the player read it: trimmed, and a simulated source's query, its
  // settings, left out (its name says enough here).
  std::string url(trimUrl(*text));
  const size_t query = url.find('?');
  if (query != std::string::npos && parseSimSource(url).isSim) url.resize(query);
  return shortened(url.empty() ? "(blank url)" : url, 32);
}

std::string timeWord(const Value* value) {
  const std::optional<int64_t> ms = value != nullptr ? readInt64(*value) : std::nullopt;
  return ms ? axisLabel(*ms) : "";
}

std::string speedWord(const Value* value) {
  return value != nullptr ? shortened(plainJson(*value), 8) + "x" : "";
}

std::string valueWord(const Value* value) {
  return value != nullptr ? shortened(plainJson(*value), 8) : "";
}

struct ArgumentWord {
  std::string_view key;
  std::string (*word)(const Value* value);
};
constexpr ArgumentWord kArgumentWords[] = {
    {kLoadUrlKey, &urlWord},  {kPositionMsKey, &timeWord}, {kSpeedKey, &speedWord},
    {kVolumeKey, &valueWord}, {kFillKey, &valueWord},
};

// The argument keys of the call's command, as its channel's command table lists them; none for a
// method that is no command there.
std::span<const std::string_view> argumentKeysOf(const SessionCall& call) {
  if (call.sessionsChannel) {
    for (const SessionsCommand& command : sessionsCommandTable()) {
      if (command.method == call.method) return command.argumentKeys;
    }
    return {};
  }
  for (const Command& command : commandTable()) {
    if (command.method == call.method) return command.argumentKeys;
  }
  return {};
}

// The word a call's tick carries after the method: the first argument its command reads that a
// word shows (a load's or a prepare's url, a seek's position, a setting's value); or nothing.
std::string mainArgument(const SessionCall& call) {
  const ValueMap* args = call.args ? readTextKeyedMap(*call.args) : nullptr;
  for (std::string_view key : argumentKeysOf(call)) {
    for (const ArgumentWord& word : kArgumentWords) {
      if (word.key == key) return word.word(findIn(args, key));
    }
  }
  return "";
}

// Which channel a call or reply crossed: "view V" or "sessions".
std::string channelText(bool sessionsChannel, int64_t viewId) {
  return sessionsChannel ? "sessions" : "view " + std::to_string(viewId);
}

std::string failureClass(const SessionFailedReply& reply) {
  // A filled decodeError decides before `response` is looked at; failureText() uses the same
  // order, so class and text agree. The results are class names in the SVG, so a style or script
  // that selects replies depends on them.
  if (!reply.decodeError.empty()) return "undecodable";
  return std::holds_alternative<MethodError>(reply.response) ? "error" : "notImplemented";
}

std::string failureText(const SessionFailedReply& reply) {
  if (!reply.decodeError.empty()) return "undecodable reply";
  if (const MethodError* e = std::get_if<MethodError>(&reply.response)) return "error " + e->code;
  return "not implemented";
}

// Where a mark's label goes: right of the mark, or left of it where the page would cut it off.
struct LabelPlace {
  // The span includes the gap on the mark's far side, so that neighbours in a row do not touch the
  // mark itself.
  double left = 0;  // the span the mark and its label take
  double right = 0;
  double textX = 0;
  bool flipped = false;

  // With the end anchor textX is the right end of the text, so the label grows to the left.
  std::string anchor() const { return flipped ? " text-anchor=\"end\"" : ""; }
};

// `px` is the mark's centre and `gap` the distance from there to the text. For px 1250, gap 7 and
// a width of 153.6 the label would end at 1410.6, past the limit of 1394, so it is flipped: the
// span becomes 1089.4 to 1257 and the text ends at 1243.
LabelPlace labelPlace(double px, double gap, double width) {
  if (px + gap + width > kWidth - 6) return {px - gap - width, px + gap, px - gap, true};
  return {px - gap, px + gap + width, px + gap, false};
}

// Rows of labelled marks: each goes into the first row where it does not overlap the last mark
// there; past the last row it overlaps, and then loses its label.
class RowPacker {
 public:
  // Returns the row, and whether the label fits.
  std::pair<size_t, bool> place(double left, double right) {
    // Rows are opened one at a time, as a mark finds no room in those before. A row remembers only
    // the right end of its last mark, so marks should come in time order; one placed further left
    // later would find the row taken even where it is empty.
    for (size_t row = 0; row < kMaxRows; ++row) {
      // Far left of the page, so the first mark of a new row always fits.
      if (row == ends_.size()) ends_.push_back(-1e9);
      // Keeps 4 units between neighbours: after a mark that ends at 300, one starting at 303 goes
      // to another row and one starting at 304 stays.
      if (left >= ends_[row] + 4) {
        ends_[row] = right;
        return {row, true};
      }
    }
    // The row's end is left as it was, so a mark that found no room does not push later ones out.
    return {kMaxRows - 1, false};
  }
  // At least one, so a lane without marks still has the height for its "events" or "UI calls"
  // caption.
  size_t rows() const { return std::max<size_t>(ends_.size(), 1); }

 private:
  std::vector<double> ends_;
};

class Picture {
 public:
  explicit Picture(const SessionSummary& summary)
      // A run shorter than a second still gets a readable axis of one.
      : summary_(summary), end_(std::max<int64_t>(summary.endTime(), 1000)) {}

  // The lanes go into a buffer of their own, because the page's height and the bottom of the grid
  // are known only once all are drawn. The axis is then written before them, since SVG paints in
  // document order and the grid lines have to lie beneath the lanes.
  std::string render() {
    std::ostringstream lanes;
    double top = kFirstLaneTop;
    std::map<int64_t, int> seen;
    for (const SessionRecord& s : summary_.sessions()) {
      // Counts the sessions met so far under one controller id, starting at 1, so that lane() can
      // tell a reused id's sessions apart. The gap is added after the last lane too.
      top = lane(lanes, s, ++seen[s.controllerId], top) + kLaneGap;
    }
    const double legendTop = top;
    const double height = legendTop + 40;

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(kWidth) << "\" height=\""
        << num(height) << "\" viewBox=\"0 0 " << num(kWidth) << ' ' << num(height)
        << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg << "<title>vyn-host timeline</title>\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    const size_t count = summary_.sessions().size();
    svg << "<text x=\"12\" y=\"22\" font-size=\"15\" font-weight=\"bold\">"
        << xmlText("Sessions over time: " + std::to_string(count) +
                   (count == 1 ? " session, " : " sessions, ") + secondsText(summary_.endTime()))
        << "</text>\n";
    // Takes back the gap after the last lane, so the grid ends 6 below it. Without sessions the
    // grid runs from 44 to 70 - 26 + 6 = 50, a short stub under the axis.
    axis(svg, legendTop - kLaneGap + 6);
    svg << lanes.str();
    legend(svg, legendTop + 8);
    svg << "</svg>\n";
    return svg.str();
  }

 private:
  // A linear map of 0 to end_ onto the plot: with end_ at 10000, the time 2500 lies at 150 + 1100
  // * 0.25 = 425. end_ is at least 1000, so the division is by no zero.
  double x(int64_t t) const {
    return kPlotLeft +
           (kPlotRight - kPlotLeft) * static_cast<double>(t) / static_cast<double>(end_);
  }

  void axis(std::ostream& out, double bottom) const {
    const int64_t step = tickStep(end_);
    out << "<g class=\"axis\">\n";
    out << "<line x1=\"" << num(kPlotLeft) << "\" y1=\"" << num(kAxisTop) << "\" x2=\""
        << num(kPlotRight) << "\" y2=\"" << num(kAxisTop) << "\" stroke=\"#444\"/>\n";
    // tickStep() returns at least 1, so the loop ends. The last tick may fall short of end_, as
    // ticks stand only at multiples of the step.
    for (int64_t t = 0; t <= end_; t += step) {
      const std::string px = num(x(t));
      out << "<line x1=\"" << px << "\" y1=\"" << num(kAxisTop) << "\" x2=\"" << px << "\" y2=\""
          << num(bottom) << "\" stroke=\"#e4e4e4\"/>\n";
      out << "<line x1=\"" << px << "\" y1=\"" << num(kAxisTop - 5) << "\" x2=\"" << px
          << "\" y2=\"" << num(kAxisTop) << "\" stroke=\"#444\"/>\n";
      out << "<text x=\"" << px << "\" y=\"" << num(kAxisTop - 8)
          << "\" text-anchor=\"middle\" fill=\"#444\">" << xmlText(axisLabel(t)) << "</text>\n";
    }
    out << "<text x=\"" << num(kPlotLeft - 16) << "\" y=\"" << num(kAxisTop - 8)
        << "\" text-anchor=\"end\" fill=\"#444\">run time</text>\n";
    out << "</g>\n";
  }

  std::string figures(const SessionRecord& s) const {
    std::string text = viewsText(s);
    if (s.prepares > 0) text += "  \u00b7  " + plural(s.prepares, "prepare", "prepares");
    // A session that was neither loaded nor prepared was asked for no picture, so the missing
    // first frame is not mentioned.
    if (s.loads > 0 || s.prepares > 0) {
      text += s.timeToFirstFrameMs ? "  \u00b7  first frame " + secondsText(*s.timeToFirstFrameMs)
                                   : "  \u00b7  no first frame";
    }
    text +=
        "  \u00b7  " + plural(static_cast<int64_t>(s.rebuffers.size()), "rebuffer", "rebuffers");
    // The count includes a rebuffer still open, and so does the time, which runs until the end of
    // the run for it.
    if (!s.rebuffers.empty()) text += " " + secondsText(summary_.rebufferMs(s));
    text += "  \u00b7  playing " + secondsText(summary_.playingMs(s));
    if (s.seeks > 0) text += "  \u00b7  " + plural(s.seeks, "seek", "seeks");
    if (!s.errors.empty()) {
      text += "  \u00b7  " + plural(static_cast<int64_t>(s.errors.size()), "error", "errors");
    }
    if (s.ended) text += "  \u00b7  ended";
    text += "  \u00b7  " + plural(static_cast<int64_t>(s.events.size()), "event", "events");
    return text;
  }

  // Where a lane's parts lie, from its top down, and its media scale.
  struct LaneFrame {
    int64_t end = 0;  // the session's end, or the run's
    double bandTop = 0;
    double plotTop = 0;
    double plotBottom = 0;
    int64_t mediaMax = 1000;  // the longest time its events report, or a second
    bool mediaKnown = false;  // whether they report any

    // The height in the plot of a media time.
    double y(int64_t ms) const {
      return plotBottom - kPlotHeight * static_cast<double>(std::clamp<int64_t>(ms, 0, mediaMax)) /
                              static_cast<double>(mediaMax);
    }
  };

  LaneFrame frameOf(const SessionRecord& s, double top) const {
    LaneFrame f;
    f.end = s.disposedAt.value_or(summary_.endTime());
    f.bandTop = top + kHeading + 4;
    f.plotTop = f.bandTop + kBandHeight + 6;
    f.plotBottom = f.plotTop + kPlotHeight;
    int64_t mediaMax = 0;
    for (const SessionEvent& e : s.events) {
      mediaMax = std::max({mediaMax, e.positionMs.value_or(0), e.durationMs.value_or(0),
                           e.bufferedPositionMs.value_or(0)});
    }
    f.mediaKnown = mediaMax > 0;
    if (f.mediaKnown) f.mediaMax = mediaMax;
    return f;
  }

  // Draws one lane from `top`; returns its bottom.
  double lane(std::ostream& out, const SessionRecord& s, int occurrence, double top) const {
    const LaneFrame f = frameOf(s, top);
    out << "<g class=\"session\" data-controller-id=\"" << s.controllerId << "\">\n";
    heading(out, s, occurrence, top);
    plotFrame(out, s, f);
    bindings(out, s, f.bandTop, f.end);
    rebuffers(out, s, f);
    positions(out, s, f);
    const double eventsTop = f.plotBottom + 6;
    const double callsTop = events(out, s, f, eventsTop) + 8;
    out << "<text x=\"" << num(kPlotLeft - 6) << "\" y=\"" << num(eventsTop + 11)
        << "\" text-anchor=\"end\" fill=\"#666\">events</text>\n";
    out << "<text x=\"" << num(kPlotLeft - 6) << "\" y=\"" << num(callsTop + 11)
        << "\" text-anchor=\"end\" fill=\"#666\">UI calls</text>\n";
    out << "<line x1=\"" << num(kPlotLeft) << "\" y1=\"" << num(callsTop) << "\" x2=\""
        << num(kPlotRight) << "\" y2=\"" << num(callsTop) << "\" stroke=\"#bbb\"/>\n";
    const double bottom = calls(out, s, callsTop);
    if (s.disposedAt) dispose(out, *s.disposedAt, f);
    out << "</g>\n";
    return bottom;
  }

  // The lane's name (its controller id, and which of the id's sessions it is) and figures.
  void heading(std::ostream& out, const SessionRecord& s, int occurrence, double top) const {
    std::string name = "controller " + std::to_string(s.controllerId);
    if (occurrence > 1) name += " (session " + std::to_string(occurrence) + ")";
    out << "<text x=\"12\" y=\"" << num(top + 13) << "\" font-size=\"13\" font-weight=\"bold\">"
        << xmlText(name) << "</text>\n";
    // 13px bold runs wider than the 11px text the packing counts with.
    const double figuresX = std::max(kPlotLeft, 12 + textWidth(name) * 1.3 + 12);
    out << "<text x=\"" << num(figuresX) << "\" y=\"" << num(top + 13) << "\" fill=\"#333\">"
        << xmlText(figures(s)) << "</text>\n";
  }

  // Where the session lived, the media scale on the left, and the names of the band and the plot.
  void plotFrame(std::ostream& out, const SessionRecord& s, const LaneFrame& f) const {
    out << "<rect class=\"lifetime\" x=\"" << num(x(s.createdAt)) << "\" y=\"" << num(f.plotTop)
        << "\" width=\"" << num(std::max(x(f.end) - x(s.createdAt), 1.0)) << "\" height=\""
        << num(kPlotHeight) << "\" fill=\"#eef1f5\" fill-opacity=\"0.6\" stroke=\"#d0d4da\"/>\n";
    if (f.mediaKnown) {
      out << "<text x=\"" << num(kPlotLeft - 6) << "\" y=\"" << num(f.plotTop + 9)
          << "\" text-anchor=\"end\" fill=\"#666\">" << xmlText(axisLabel(f.mediaMax))
          << "</text>\n";
    }
    out << "<text x=\"" << num(kPlotLeft - 6) << "\" y=\"" << num(f.plotBottom)
        << "\" text-anchor=\"end\" fill=\"#666\">0s</text>\n";
    out << "<text x=\"" << num(kPlotLeft - 6) << "\" y=\"" << num(f.plotTop + kPlotHeight / 2 + 4)
        << "\" text-anchor=\"end\" fill=\"#666\">media position</text>\n";
    out << "<text x=\"" << num(kPlotLeft - 6) << "\" y=\"" << num(f.bandTop + 12)
        << "\" text-anchor=\"end\" fill=\"#666\">bound view</text>\n";
  }

  // Each rebuffer as a shaded span of the plot, labelled where the label fits.
  void rebuffers(std::ostream& out, const SessionRecord& s, const LaneFrame& f) const {
    for (const TimeSpan& r : s.rebuffers) {
      const int64_t until = summary_.until(r);
      out << "<rect class=\"rebuffer\" x=\"" << num(x(r.from)) << "\" y=\"" << num(f.plotTop)
          << "\" width=\"" << num(std::max(x(until) - x(r.from), 2.0)) << "\" height=\""
          << num(kPlotHeight) << "\" fill=\"#e08a00\" fill-opacity=\"0.3\"><title>"
          << xmlText("rebuffer from " + secondsText(r.from) + " to " + secondsText(until) + " (" +
                     secondsText(until - r.from) + ")")
          << "</title></rect>\n";
      const std::string label = "rebuffer " + secondsText(until - r.from);
      if (textWidth(label) + 6 <= x(until) - x(r.from)) {
        out << "<text x=\"" << num(x(r.from) + 3) << "\" y=\"" << num(f.plotTop + 12)
            << "\" fill=\"#8a4f00\">" << xmlText(label) << "</text>\n";
      }
    }
  }

  // The buffered band (along the buffered position, and back along the position) and the
  // position's line, through the events that report a position.
  void positions(std::ostream& out, const SessionRecord& s, const LaneFrame& f) const {
    std::vector<const SessionEvent*> snapshots;
    for (const SessionEvent& e : s.events) {
      if (e.positionMs) snapshots.push_back(&e);
    }
    std::string band;
    for (const SessionEvent* e : snapshots) {
      band += num(x(e->time)) + "," +
              num(f.y(std::max(e->bufferedPositionMs.value_or(0), *e->positionMs))) + " ";
    }
    for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it) {
      band += num(x((*it)->time)) + "," + num(f.y(*(*it)->positionMs)) + " ";
    }
    if (!snapshots.empty()) {
      out << "<polygon class=\"buffered\" points=\"" << band
          << "\" fill=\"#9ecae1\" fill-opacity=\"0.55\" stroke=\"none\"><title>buffered "
             "position</title></polygon>\n";
    }
    std::string line;
    for (const SessionEvent* e : snapshots) {
      line += num(x(e->time)) + "," + num(f.y(*e->positionMs)) + " ";
    }
    out << "<polyline class=\"position\" points=\"" << line
        << "\" fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"2\"><title>media position"
           "</title></polyline>\n";
  }

  static bool isProgressDot(const SessionEvent& e) {
    return e.type == event_type::kProgress && e.positionMs.has_value();
  }

  // An event's marker below the plot: its row, and its label where it fits.
  struct PlacedEvent {
    const SessionEvent* event;
    size_t row;
    bool labelled;
    std::string label;
    LabelPlace place;
  };

  // The events: progress reports as dots on the position's line, the others as labelled markers
  // in rows from `top`; returns the rows' bottom.
  double events(std::ostream& out, const SessionRecord& s, const LaneFrame& f, double top) const {
    RowPacker rows;
    std::vector<PlacedEvent> placed;
    for (const SessionEvent& e : s.events) {
      if (!isProgressDot(e)) placed.push_back(placeEvent(e, rows));
    }
    for (const SessionEvent& e : s.events) {
      if (!isProgressDot(e)) continue;
      out << "<g class=\"event progress\"><title>" << xmlText(eventTitle(e))
          << "</title><circle cx=\"" << num(x(e.time)) << "\" cy=\"" << num(f.y(*e.positionMs))
          << "\" r=\"2.5\" fill=\"#1f4e9c\"/></g>\n";
    }
    for (const PlacedEvent& p : placed) eventMarker(out, p, top);
    return top + kRowHeight * static_cast<double>(rows.rows());
  }

  // Finds the row of an event's marker: with its label where one fits, bare otherwise.
  PlacedEvent placeEvent(const SessionEvent& e, RowPacker& rows) const {
    std::string label = e.type.empty() ? "?" : e.type;
    if (e.type == event_type::kError) {
      const Value* code = findIn(e.payload.getIf<ValueMap>(), ownKeyName(OwnKey::kErrorCode));
      if (code) label += " " + plainJson(*code);
    }
    label = shortened(label, 24);
    const double px = x(e.time);
    const LabelPlace where = labelPlace(px, 7, textWidth(label));
    auto [row, fits] = rows.place(where.left, where.right);
    if (!fits) std::tie(row, fits) = rows.place(px - 5, px + 5);
    return {&e, row, fits, label, where};
  }

  void eventMarker(std::ostream& out, const PlacedEvent& p, double top) const {
    const double px = x(p.event->time);
    const double cy = top + kRowHeight * static_cast<double>(p.row) + 7;
    out << "<g class=\"event " << classToken(p.event->type) << "\"><title>"
        << xmlText(eventTitle(*p.event)) << "</title><circle cx=\"" << num(px) << "\" cy=\""
        << num(cy) << "\" r=\"4\" fill=\"" << colourOf(p.event->type) << "\"/>";
    if (p.labelled) {
      out << "<text x=\"" << num(p.place.textX) << "\" y=\"" << num(cy + 4) << "\""
          << p.place.anchor() << " fill=\""
          << (p.event->type == event_type::kError ? kFailureColour : "#333") << "\">"
          << xmlText(p.label) << "</text>";
    }
    out << "</g>\n";
  }

  // The dashed line where the session was disposed.
  void dispose(std::ostream& out, int64_t at, const LaneFrame& f) const {
    const double px = x(at);
    out << "<g class=\"dispose\"><title>" << xmlText("disposed at " + secondsText(at))
        << "</title><line x1=\"" << num(px) << "\" y1=\"" << num(f.bandTop) << "\" x2=\"" << num(px)
        << "\" y2=\"" << num(f.plotBottom) << "\" stroke=\"#222\" stroke-width=\"2\" "
        << "stroke-dasharray=\"4 2\"/></g>\n";
  }

  // A band per binding, and "no view" where none held the session: before the first view of a
  // session prepared on the sessions channel, and in a rebuild's gap.
  void bindings(std::ostream& out, const SessionRecord& s, double bandTop, int64_t laneEnd) const {
    // Writes the words only where they fit, which takes 7 * 6.4 + 8 = 52.8 units. An empty span
    // therefore draws nothing, and callers need not check for one.
    const auto gap = [&](int64_t from, int64_t until) {
      const std::string text = "no view";
      if (textWidth(text) + 8 <= x(until) - x(from)) {
        out << "<text x=\"" << num((x(from) + x(until)) / 2) << "\" y=\"" << num(bandTop + 12)
            << "\" text-anchor=\"middle\" fill=\"#888\">" << text << "</text>\n";
      }
    };
    // The time before the first binding; for a session that no view ever held this is the whole
    // lane, and the loop below does nothing.
    gap(s.createdAt, s.bindings.empty() ? laneEnd : s.bindings.front().span.from);
    size_t index = 0;
    for (size_t i = 0; i < s.bindings.size(); ++i) {
      const SessionBinding& b = s.bindings[i];
      const int64_t until = summary_.until(b.span);
      // Each binding is followed by the gap up to the next one, or up to the lane's end after the
      // last. Where one view takes over directly from another the gap has no length.
      const int64_t next = i + 1 < s.bindings.size() ? s.bindings[i + 1].span.from : laneEnd;
      gap(until, next);
      const double left = x(b.span.from);
      // A binding that ended at once stays visible as a sliver of 2 units.
      const double width = std::max(x(until) - left, 2.0);
      const std::string label = "view " + std::to_string(b.viewId);
      out << "<rect class=\"binding\" data-view-id=\"" << b.viewId << "\" x=\"" << num(left)
          << "\" y=\"" << num(bandTop) << "\" width=\"" << num(width) << "\" height=\""
          << num(kBandHeight) << "\" fill=\"" << kBindingColours[index++ % kBindingColours.size()]
          << "\"><title>"
          << xmlText(label + " held the session from " + secondsText(b.span.from) + " to " +
                     secondsText(until))
          << "</title></rect>\n";
      if (textWidth(label) + 8 <= width) {
        out << "<text x=\"" << num(left + 4) << "\" y=\"" << num(bandTop + 12)
            << "\" fill=\"#ffffff\" font-weight=\"bold\">" << xmlText(label) << "</text>\n";
      }
    }
  }

  // Call ticks and failed replies in time order, packed in rows; returns the bottom.
  double calls(std::ostream& out, const SessionRecord& s, double top) const {
    RowPacker rows;
    size_t reply = 0;
    std::ostringstream marks;
    // A reply has no tick: the cross that begins its label is the mark, so the gap is 0 and the
    // text starts 4 units before the time to put the cross about on it. Without room for the label
    // the cross alone is drawn, and the title still tells the rest.
    auto placeReply = [&](const SessionFailedReply& r) {
      const std::string label = "\u2715 " + failureText(r);
      const double px = x(r.time);
      const LabelPlace where = labelPlace(px - 4, 0, textWidth(label));
      auto [row, fits] = rows.place(where.left, where.right);
      const double ty = top + kRowHeight * static_cast<double>(row) + 11;
      marks << "<g class=\"reply " << failureClass(r) << "\"><title>"
            << xmlText(secondsText(r.time) + " " + channelText(r.sessionsChannel, r.viewId) +
                       " reply " + r.method + ": " + failureText(r) +
                       (r.decodeError.empty() ? "" : " (" + r.decodeError + ")"))
            << "</title><text x=\"" << num(where.flipped ? px + 4 : px - 4) << "\" y=\"" << num(ty)
            << "\"" << where.anchor() << " fill=\"" << kFailureColour << "\">"
            << xmlText(fits ? label : "\u2715") << "</text></g>\n";
    };
    for (const SessionCall& c : s.calls) {
      // Merges two lists, each expected in time order, so that the row packer meets the marks from
      // left to right. The comparison is strict: a reply that failed at the very time of a call is
      // placed after it, as the answer follows the question.
      while (reply < s.failedReplies.size() && s.failedReplies[reply].time < c.time) {
        placeReply(s.failedReplies[reply++]);
      }
      const std::string argument = mainArgument(c);
      // The method is cut here and the argument was cut by mainArgument(), so a long name cannot
      // crowd out the argument.
      const std::string label = shortened(c.method, 24) + (argument.empty() ? "" : " " + argument);
      const double px = x(c.time);
      const LabelPlace where = labelPlace(px, 3, textWidth(label));
      // A call that finds no room keeps its tick, in the last row, and loses its label; its method
      // and arguments remain in the title.
      auto [row, fits] = rows.place(where.left, where.right);
      const double rowTop = top + kRowHeight * static_cast<double>(row);
      marks << "<g class=\"call " << classToken(c.method) << "\"><title>"
            << xmlText(secondsText(c.time) + " " + channelText(c.sessionsChannel, c.viewId) +
                       " call " + c.method + (c.args ? " " + plainJson(*c.args) : ""))
            << "</title><line x1=\"" << num(px) << "\" y1=\"" << num(rowTop) << "\" x2=\""
            << num(px) << "\" y2=\"" << num(rowTop + 12) << "\" stroke=\"#333\" "
            << "stroke-width=\"1.5\"/>";
      if (fits) {
        marks << "<text x=\"" << num(where.textX) << "\" y=\"" << num(rowTop + 11) << "\""
              << where.anchor() << " fill=\"#333\">" << xmlText(label) << "</text>";
      }
      marks << "</g>\n";
    }
    while (reply < s.failedReplies.size()) placeReply(s.failedReplies[reply++]);
    out << marks.str();
    // Calls and failed replies share the rows, so this covers both.
    return top + kRowHeight * static_cast<double>(rows.rows());
  }

  // The payload is given whole, unlike the shortened labels. The result is plain text, which
  // callers must pass through xmlText().
  static std::string eventTitle(const SessionEvent& e) {
    return secondsText(e.time) + " view " + std::to_string(e.viewId) + " event " +
           plainJson(e.payload);
  }

  void legend(std::ostream& out, double top) const {
    out << "<g class=\"legend\">\n";
    double px = 12;
    // Draws an entry and moves `px` on by the swatch's 16 units, the label and a gap of 14:
    // "buffered" takes 16 + 51.2 + 14 = 81.2. A caller builds its swatch from `px` before the
    // call, so the swatch lands at the entry's own place.
    auto item = [&](const std::string& swatch, const std::string& label) {
      out << swatch << "<text x=\"" << num(px + 16) << "\" y=\"" << num(top + 12)
          << "\" fill=\"#333\">" << xmlText(label) << "</text>\n";
      px += 16 + textWidth(label) + 14;
    };
    item("<line x1=\"" + num(px) + "\" y1=\"" + num(top + 8) + "\" x2=\"" + num(px + 12) +
             "\" y2=\"" + num(top + 8) + "\" stroke=\"#1f4e9c\" stroke-width=\"2\"/>",
         "position (dots: progress)");
    item("<rect x=\"" + num(px) + "\" y=\"" + num(top + 2) + "\" width=\"12\" height=\"12\" " +
             "fill=\"#9ecae1\" fill-opacity=\"0.55\"/>",
         "buffered");
    item("<rect x=\"" + num(px) + "\" y=\"" + num(top + 2) + "\" width=\"12\" height=\"12\" " +
             "fill=\"#e08a00\" fill-opacity=\"0.3\"/>",
         "rebuffer");
    // Reads the table that colours the events, so a type added there appears here too; the entries
    // run on in one line, which has to fit the page's width.
    for (const TypeStyle& s : kEventColours) {
      if (s.type == event_type::kProgress) continue;
      item("<circle cx=\"" + num(px + 6) + "\" cy=\"" + num(top + 8) + "\" r=\"4\" fill=\"" +
               s.colour + "\"/>",
           std::string(s.type));
    }
    item("<line x1=\"" + num(px + 6) + "\" y1=\"" + num(top + 1) + "\" x2=\"" + num(px + 6) +
             "\" y2=\"" + num(top + 15) + "\" stroke=\"#222\" stroke-width=\"2\" " +
             "stroke-dasharray=\"4 2\"/>",
         "dispose");
    item("<text x=\"" + num(px + 2) + "\" y=\"" + num(top + 12) + "\" fill=\"" + kFailureColour +
             "\">\u2715</text>",
         "failed reply");
    out << "</g>\n";
  }

  const SessionSummary& summary_;
  // The right end of the axis, used for the time scale and its ticks. Spans still open end at the
  // summary's own end, which may be earlier.
  const int64_t end_;
};

}  // namespace

// The Picture lives only for this call, well within the life of the summary it refers to.
std::string timelineSvg(const SessionSummary& summary) { return Picture(summary).render(); }

}  // namespace vyn
