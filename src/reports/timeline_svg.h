// A run's sessions as one picture: a self-contained SVG (no script, no external font or file)
// with a lane per session on one shared time axis.
//
// In each lane: the views that held the session (a band per binding), the media position as a
// line with the buffered position as a band above it, each rebuffer shaded, a marker for each
// event, a tick for each UI call, failed replies and dispose. Every marker carries a <title>
// with the full event or call, so a browser shows it on hover. Tools can read the structure:
//   <g class="session" data-controller-id="C">   a lane
//   <g class="event TYPE">                        an event marker
//   <g class="call METHOD">                       a call tick
//   <g class="reply error|notImplemented|undecodable">  a reply that was no success
//   <rect class="rebuffer">, <polyline class="position">, <polygon class="buffered">,
//   <rect class="binding" data-view-id="V">, <g class="dispose">
#ifndef VYN_REPORTS_TIMELINE_SVG_H_
#define VYN_REPORTS_TIMELINE_SVG_H_

#include <string>

#include "reports/session_summary.h"

namespace vyn {

std::string timelineSvg(const SessionSummary& summary);

}  // namespace vyn

#endif  // VYN_REPORTS_TIMELINE_SVG_H_
