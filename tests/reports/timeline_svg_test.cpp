#include "reports/timeline_svg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "support/host_run.h"

namespace vyn {
namespace {

struct Picture {
  int status = 0;
  std::string out;
  std::string err;
  std::vector<Json> summaries;
  pugi::xml_document svg;
  pugi::xml_parse_result parsed;
};

// Runs vyn-host on `scenario` (the built-in story when empty) with --json --summary and a
// timeline, and reads the picture back.
void draw(const std::string& scenario, Picture& p) {
  // Tests run in parallel processes, so each has a file of its own.
  const std::string path = testing::TempDir() + "timeline_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid()) + ".svg";
  std::remove(path.c_str());
  std::vector<std::string> args = {"--json", "--summary", "--timeline", path};
  if (!scenario.empty()) args.push_back("-");
  HostRun r = runHost(args, scenario);
  p.status = r.status;
  p.out = std::move(r.out);
  p.err = std::move(r.err);
  for (const Json& j : jsonLines(p.out)) {
    if (j.contains("summary")) p.summaries.push_back(j["summary"]);
  }
  p.parsed = p.svg.load_file(path.c_str());
  std::remove(path.c_str());
}

std::string hasClass(const char* name) {
  return std::string("contains(concat(' ', normalize-space(@class), ' '), ' ") + name + " ')";
}

size_t count(const pugi::xml_node& node, const std::string& xpath) {
  return node.select_nodes(xpath.c_str()).size();
}

const char kTwoStalls[] =
    "{\"create\": 1, \"args\": {\"controllerId\": 3}}\n"
    "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": "
    "\"sim://clip?duration=4000&stall=1500:800,2500:400\"}}\n"
    "{\"advance\": 1000}\n"
    "{\"destroy\": 1}\n"
    "{\"create\": 2, \"args\": {\"controllerId\": 3}}\n"
    "{\"call\": 2, \"method\": \"seekTo\", \"args\": {\"positionMs\": 500}}\n"
    "{\"advance\": 6000}\n"
    "{\"create\": 4}\n"
    "{\"call\": 4, \"method\": \"load\", \"args\": {\"url\": \"https://example.invalid/a\"}}\n"
    "{\"call\": 4, \"method\": \"rewind\"}\n"
    "{\"advance\": 500}\n"
    "{\"call\": 2, \"method\": \"dispose\"}\n";

// A long run: ten minutes of progress every second, crowded with calls near the start.
std::string longRun() {
  std::string s =
      "{\"create\": 1}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": "
      "\"sim://long?duration=600000&stall=1000:300,1200:300,1400:300\"}}\n";
  for (int i = 0; i < 12; ++i) {
    s += "{\"call\": 1, \"method\": \"setPlaybackSpeed\", \"args\": {\"speed\": 1.25}}\n";
    s += "{\"advance\": 100}\n";
  }
  for (int i = 0; i < 11; ++i) s += "{\"advance\": 60000}\n";
  return s;
}

struct Scenario {
  const char* name;
  std::string text;
};
// The feed example: sessions prepared before their views.
std::string feedExample() {
  std::ifstream in(std::string(VYN_SOURCE_DIR) + "/examples/feed.jsonl");
  EXPECT_TRUE(in) << "examples/feed.jsonl";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Scenario> scenarios() {
  return {{"built-in story", ""},
          {"two stalls, rebuild, failures", kTwoStalls},
          {"long run", longRun()},
          {"feed", feedExample()}};
}

// Catches a picture that does not agree with the figures: a lane missing or out of order, a
// rebuffer drawn twice or not at all, an event without its marker, a call without its tick.
TEST(TimelineSvgTest, LanesAgreeWithTheSummary) {
  for (const Scenario& c : scenarios()) {
    SCOPED_TRACE(c.name);
    Picture p;
    draw(c.text, p);
    ASSERT_EQ(p.status, 0) << p.err;
    ASSERT_TRUE(p.parsed) << p.parsed.description();
    const pugi::xml_node svg = p.svg.child("svg");
    ASSERT_TRUE(svg);
    const pugi::xpath_node_set lanes = svg.select_nodes("//g[@class='session']");
    ASSERT_EQ(lanes.size(), p.summaries.size());
    ASSERT_FALSE(p.summaries.empty());
    size_t i = 0;
    for (const pugi::xpath_node& lane : lanes) {
      const Json& s = p.summaries[i++];
      const pugi::xml_node g = lane.node();
      EXPECT_EQ(g.attribute("data-controller-id").as_llong(), s["controllerId"].get<int64_t>());
      EXPECT_EQ(count(g, ".//g[" + hasClass("event") + "]"), s["events"].get<size_t>());
      EXPECT_EQ(count(g, ".//rect[@class='rebuffer']"), s["rebuffers"].get<size_t>());
      EXPECT_EQ(count(g, ".//polyline[@class='position']"), 1u);
      EXPECT_EQ(count(g, ".//g[" + hasClass("call") + " and " + hasClass("load") + "]"),
                s["loads"].get<size_t>());
      EXPECT_EQ(count(g, ".//g[" + hasClass("call") + " and " + hasClass("seekTo") + "]"),
                s["seeks"].get<size_t>());
      EXPECT_EQ(count(g, ".//g[" + hasClass("call") + " and " + hasClass("prepare") + "]"),
                s["prepares"].get<size_t>());
      EXPECT_EQ(count(g, ".//rect[@class='binding']"), s["views"].size());
      EXPECT_EQ(count(g, ".//g[" + hasClass("event") + " and " + hasClass("error") + "]"),
                s["errors"].size());
    }
  }
}

// Catches the story's picture losing what it should show: the rebuild as a change of view, the
// stall, the error with its code, the unknown method's reply, dispose.
TEST(TimelineSvgTest, TheStoryShowsAtAGlance) {
  Picture p;
  draw("", p);
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_TRUE(p.parsed) << p.parsed.description();
  const pugi::xml_node first = p.svg.select_node("//g[@data-controller-id='100']").node();
  ASSERT_TRUE(first);
  std::vector<std::string> views;
  for (const pugi::xpath_node& b : first.select_nodes(".//rect[@class='binding']")) {
    views.push_back(b.node().attribute("data-view-id").value());
  }
  EXPECT_EQ(views, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(count(first, ".//rect[@class='rebuffer']"), 1u);
  EXPECT_EQ(count(first, ".//g[@class='dispose']"), 1u);
  const pugi::xml_node second = p.svg.select_node("//g[@data-controller-id='200']").node();
  ASSERT_TRUE(second);
  const pugi::xml_node error = second.select_node(".//g[@class='event error']/text").node();
  EXPECT_STREQ(error.child_value(), "error -2301");
  EXPECT_EQ(count(second, ".//g[@class='reply notImplemented']"), 1u);
}

// Catches a prepared session's lane that begins at its first view rather than its prepare, or
// that does not say that no view held it until then; and a sessions call drawn as a view's.
TEST(TimelineSvgTest, APreparedLaneBeginsAtItsPrepareWithNoView) {
  Picture p;
  draw(
      "{\"sessions\": \"prepare\", \"args\": {\"controllerId\": 4, \"url\": \"sim://a\"}}\n"
      "{\"advance\": 2000}\n"
      "{\"create\": 1, \"args\": {\"controllerId\": 4}}\n"
      "{\"advance\": 2000}\n",
      p);
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_TRUE(p.parsed) << p.parsed.description();
  const pugi::xml_node lane = p.svg.select_node("//g[@data-controller-id='4']").node();
  ASSERT_TRUE(lane);
  const double from =
      lane.select_node(".//rect[@class='lifetime']").node().attribute("x").as_double();
  const double bound =
      lane.select_node(".//rect[@class='binding']").node().attribute("x").as_double();
  EXPECT_LT(from + 100, bound);  // 2 of the run's 4 seconds, on an axis of about 1100 px
  const pugi::xml_node gap = lane.select_node(".//text[. = 'no view']").node();
  ASSERT_TRUE(gap);
  const double gapX = gap.attribute("x").as_double();
  EXPECT_GT(gapX, from);
  EXPECT_LT(gapX, bound);
  const std::string title =
      lane.select_node(".//g[@class='call prepare']/title").node().child_value();
  EXPECT_EQ(title.rfind("0.000s sessions call prepare {", 0), 0u) << title;
}

// Catches a tick that reads a call otherwise than the plugin does: a url trimmed of other spaces
// than the core's, a simulated source's settings shown when its scheme is not in lower case, a
// word for a method the channel does not serve, or the wrong argument shown.
TEST(TimelineSvgTest, ACallsTickShowsWhatItsCommandReads) {
  struct Case {
    const char* name;
    const char* call;  // a step, after view 1 (controller id 1) is created
    const char* tick;  // the text of the lane's last call tick
  };
  const Case kCases[] = {
      {"url trimmed of Unicode spaces",
       R"({"call": 1, "method": "load", "args": {"url": "\u3000 sim://clip?duration=3000\u00a0"}})",
       "load sim://clip"},
      {"scheme in any case",
       R"({"call": 1, "method": "load", "args": {"url": "SIM://Clip?duration=3000"}})",
       "load SIM://Clip"},
      {"other urls whole",
       R"({"call": 1, "method": "load", "args": {"url": "https://a.invalid/v?x=1"}})",
       "load https://a.invalid/v?x=1"},
      {"blank url", R"({"call": 1, "method": "load", "args": {"url": "\u2028 "}})",
       "load (blank url)"},
      {"no url", R"({"call": 1, "method": "load", "args": {"autoplay": false}})", "load (no url)"},
      {"seek", R"({"call": 1, "method": "seekTo", "args": {"positionMs": 1500}})", "seekTo 1.5s"},
      {"speed", R"({"call": 1, "method": "setPlaybackSpeed", "args": {"speed": 1.25}})",
       "setPlaybackSpeed 1.25x"},
      {"fill", R"({"call": 1, "method": "setFillMode", "args": {"fill": true}})",
       "setFillMode true"},
      {"prepare on the sessions channel",
       R"({"sessions": "prepare", "args": {"controllerId": 1, "url": "sim://next?duration=1000"}})",
       "prepare sim://next"},
      {"prepare is no view command",
       R"({"call": 1, "method": "prepare", "args": {"url": "sim://next"}})", "prepare"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Picture p;
    draw(std::string(R"({"create": 1, "args": {"controllerId": 1}})") + "\n" + c.call + "\n" +
             R"({"advance": 500})" + "\n",
         p);
    ASSERT_EQ(p.status, 0) << p.err;
    ASSERT_TRUE(p.parsed) << p.parsed.description();
    const pugi::xpath_node_set ticks =
        p.svg.select_nodes(("//g[" + hasClass("call") + "]/text").c_str());
    ASSERT_FALSE(ticks.empty());
    EXPECT_STREQ(ticks[ticks.size() - 1].node().child_value(), c.tick);
  }
}

// Catches markers that a browser cannot explain on hover, and a file that needs anything
// beside itself (a script, an external font, image or stylesheet).
TEST(TimelineSvgTest, EveryMarkerHasATitleAndTheFileStandsAlone) {
  for (const Scenario& c : scenarios()) {
    SCOPED_TRACE(c.name);
    Picture p;
    draw(c.text, p);
    ASSERT_TRUE(p.parsed) << p.parsed.description();
    const pugi::xpath_node_set markers = p.svg.select_nodes(
        ("//g[" + hasClass("event") + " or " + hasClass("call") + " or " + hasClass("reply") +
         " or @class='dispose'] | //rect[@class='rebuffer' or @class='binding']")
            .c_str());
    EXPECT_GT(markers.size(), 10u);
    for (const pugi::xpath_node& m : markers) {
      const std::string title = m.node().child("title").child_value();
      EXPECT_FALSE(title.empty()) << m.node().attribute("class").value();
    }
    for (const pugi::xpath_node& n : p.svg.select_nodes("//*")) {
      const std::string name = n.node().name();
      EXPECT_TRUE(name != "script" && name != "image" && name != "foreignObject" && name != "use" &&
                  name != "style")
          << name;
      for (const pugi::xml_attribute& a : n.node().attributes()) {
        const std::string attr = a.name();
        const std::string value = a.value();
        if (attr == "xmlns") continue;
        EXPECT_EQ(attr.find("href"), std::string::npos) << attr;
        EXPECT_EQ(attr.rfind("on", 0), std::string::npos) << attr;
        EXPECT_EQ(value.find("url("), std::string::npos) << attr << "=" << value;
      }
    }
  }
}

// Catches labels that run off the page or over each other (the width of 11px sans-serif text
// is taken low, so a real overlap still shows).
TEST(TimelineSvgTest, LabelsStayOnThePageAndApart) {
  for (const Scenario& c : scenarios()) {
    SCOPED_TRACE(c.name);
    Picture p;
    draw(c.text, p);
    ASSERT_TRUE(p.parsed) << p.parsed.description();
    const double width = p.svg.child("svg").attribute("width").as_double();
    struct Span {
      double left;
      double right;
      std::string text;
    };
    std::map<std::pair<const void*, long>, std::vector<Span>> rows;
    for (const pugi::xpath_node& t : p.svg.select_nodes("//text")) {
      const pugi::xml_node node = t.node();
      const std::string text = node.child_value();
      size_t chars = 0;
      for (char ch : text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
      const double size = node.attribute("font-size").as_double(11);
      const double w = static_cast<double>(chars) * size * 0.5;
      const double x = node.attribute("x").as_double();
      const std::string anchor = node.attribute("text-anchor").value();
      const double left = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x;
      EXPECT_GE(left, 0) << text;
      EXPECT_LE(left + w, width) << text;
      // Rows are per lane: labels of different lanes never share a y.
      pugi::xml_node lane = node;
      while (lane && std::string(lane.attribute("class").value()) != "session") {
        lane = lane.parent();
      }
      const long y = std::lround(node.attribute("y").as_double());
      rows[{lane.internal_object(), y}].push_back({left, left + w, text});
    }
    for (auto& [row, spans] : rows) {
      std::sort(spans.begin(), spans.end(),
                [](const Span& a, const Span& b) { return a.left < b.left; });
      for (size_t i = 1; i < spans.size(); ++i) {
        EXPECT_LE(spans[i - 1].right, spans[i].left)
            << "\"" << spans[i - 1].text << "\" runs into \"" << spans[i].text << "\"";
      }
    }
  }
}

// Catches text that breaks the XML or lands in a class name as it came: names and urls from a
// scenario may hold anything.
TEST(TimelineSvgTest, ScenarioTextIsEscaped) {
  Picture p;
  draw(
      "{\"create\": 1}\n"
      "{\"call\": 1, \"method\": \"a<b&c \\\"d' \\u0001]]>\"}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"<script>&amp;\\u0007\"}}\n"
      "{\"advance\": 500}\n",
      p);
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_TRUE(p.parsed) << p.parsed.description();
  const pugi::xpath_node_set calls = p.svg.select_nodes(("//g[" + hasClass("call") + "]").c_str());
  ASSERT_EQ(calls.size(), 2u);
  const std::string classes = calls[0].node().attribute("class").value();
  EXPECT_EQ(classes.rfind("call a_b_c__d", 0), 0u) << classes;
  EXPECT_EQ(classes.find_first_not_of("abcdefghijklmnopqrstuvwxyz_ ", 5), std::string::npos)
      << classes;
  const std::string title = calls[0].node().child("title").child_value();
  EXPECT_NE(title.find("call a<b&c \"d' \\u0001]]>"), std::string::npos) << title;
  EXPECT_EQ(count(p.svg, "//script"), 0u);
  const std::string loadTitle = calls[1].node().child("title").child_value();
  EXPECT_NE(loadTitle.find("<script>&amp;"), std::string::npos) << loadTitle;
}

// Catches a picture lost when the run stops on a bad line, and a timeline path that fails only
// after the run.
TEST(TimelineSvgTest, WrittenAfterABadLineAndRefusedWhenItCannotBe) {
  Picture p;
  draw(
      "{\"create\": 1}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?duration=5000\"}}\n"
      "{\"advance\": 1000}\n"
      "{\"destroy\": 8}\n",
      p);
  EXPECT_EQ(p.status, 2);
  ASSERT_TRUE(p.parsed) << p.parsed.description();
  const pugi::xml_node lane = p.svg.select_node("//g[@class='session']").node();
  ASSERT_TRUE(lane);
  EXPECT_EQ(count(lane, ".//g[" + hasClass("event") + "]"),
            p.summaries.at(0)["events"].get<size_t>());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;
  };
  const Case kCases[] = {
      {"no file", {"--timeline"}, "--timeline needs a file name"},
      {"unwritable", {"--timeline", "/nonexistent/dir/x.svg"}, "cannot write /nonexistent/dir"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    expectUsageError(c.args, c.error);
  }
}

}  // namespace
}  // namespace vyn
