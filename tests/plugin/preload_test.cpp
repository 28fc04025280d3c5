// Preloads on the plugin's sessions channel, on the simulated preloader: what each answers and
// when, how many run at once and in what order, and cancelling.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugin/plugin_fixture.h"
#include "plugin/sessions_channel.h"
#include "plugin/sessions_errors.h"
#include "support/command_keys.h"

namespace vyn::testing {
namespace {

// A preload's arguments: a url and what else is given.
Value preloadArgs(const std::string& url, std::initializer_list<ValueMap::Entry> rest = {}) {
  ValueMap args{{Value("url"), Value(url)}};
  for (const auto& [key, value] : rest) args.set(key, value);
  return Value(std::move(args));
}

// What a reply said: "bytesCached N", an error's code (with its httpStatus), or "no value".
std::string said(const UiReply& reply) {
  if (const auto* error = std::get_if<MethodError>(&reply.response)) {
    std::string line = error->code;
    if (const std::optional<int64_t> status =
            readIn(readTextKeyedMap(error->details), "httpStatus", readInt64)) {
      line += " " + std::to_string(*status);
    }
    return line;
  }
  if (const auto* value = std::get_if<Value>(&reply.response)) {
    if (const std::optional<int64_t> n =
            readIn(readTextKeyedMap(*value), "bytesCached", readInt64)) {
      return "bytesCached " + std::to_string(*n);
    }
    return value->isNull() ? "no value" : "a value";
  }
  return "not implemented";
}

class PreloadTest : public PluginFixture {
 protected:
  // Sends a call on the sessions channel without waiting for its answer.
  void send(const std::string& method, const Value& args) {
    ui().invoke(kSessionsChannelName, method, args);
    run();
  }
  // The sessions channel's replies so far, in the order they came, each with its time.
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    for (const UiReply& r : ui().replies(kSessionsChannelName)) {
      out.push_back(r.method + " at " + std::to_string(r.time) + ": " + said(r));
    }
    return out;
  }
  void advance(int64_t ms) { host().loop().advance(ms); }
};

// Catches a preload answered before its source is in, or with something other than the bytes
// cached; failures that a UI cannot tell apart (not found, refused with the server's status, the
// network); and arguments it should refuse taken for defaults.
TEST_F(PreloadTest, EachPreloadIsAnsweredWhenItIsInOrWithHowItFailed) {
  const struct {
    const char* name;
    Value args;
    int64_t afterMs;  // from the call to its answer
    std::string answer;
  } kCases[] = {
      {"bytes", preloadArgs("sim://a?duration=4000&prepare=100", {{Value("bytes"), Value(30000)}}),
       100, "bytesCached 30000"},
      {"a duration", preloadArgs("sim://a?prepare=100", {{Value("durationMs"), Value(1000)}}), 100,
       "bytesCached 250000"},
      {"more than the whole",
       preloadArgs("sim://a?duration=1000&prepare=100", {{Value("durationMs"), Value(60000)}}), 100,
       "bytesCached 250000"},
      {"not found", preloadArgs("sim://a?fail=-2303&prepare=100", {{Value("bytes"), Value(1)}}),
       100, "not_found 404"},
      {"refused", preloadArgs("sim://a?fail=-6001&prepare=100", {{Value("bytes"), Value(1)}}), 100,
       "refused 403"},
      {"unreachable", preloadArgs("https://cdn.example/a.mp4", {{Value("bytes"), Value(1)}}), 200,
       "network"},
      {"no size", preloadArgs("sim://a"), 0, "bad_preload"},
      {"a size as text", preloadArgs("sim://a", {{Value("bytes"), Value("10")}}), 0, "bad_preload"},
      {"no url", Value(ValueMap{{Value("bytes"), Value(10)}}), 0, "bad_url"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui().clear();
    const int64_t start = host().loop().now();
    send("preload", c.args);
    advance(1000);
    const std::vector<UiReply> got = ui().replies(kSessionsChannelName);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(said(got[0]), c.answer);
    EXPECT_EQ(got[0].time - start, c.afterMs);
  }
}

// Catches preloads run all at once (on a phone's link they would take it from the item on screen
// and from each other), a concurrency that does not hold, and an order other than the one asked,
// or the newest first when the UI says so.
TEST_F(PreloadTest, AFewRunAtOnceInTheOrderAskedOrTheNewestFirst) {
  const auto three = [&] {
    for (const char* name :
         {"sim://one?prepare=100", "sim://two?prepare=100", "sim://three?prepare=100"}) {
      send("preload", preloadArgs(name, {{Value("bytes"), Value(1)}}));
    }
  };
  three();
  EXPECT_EQ(preloader().asked().size(), 2u) << "two at once, unless told otherwise";
  advance(1000);
  ASSERT_EQ(preloader().asked().size(), 3u);
  EXPECT_EQ(preloader().asked()[2].url, "sim://three?prepare=100");
  EXPECT_EQ(answers(), (std::vector<std::string>{"preload at 100: bytesCached 1",
                                                 "preload at 100: bytesCached 1",
                                                 "preload at 200: bytesCached 1"}));

  ui().clear();
  send("configure", Value(ValueMap{{Value("preloadConcurrency"), Value(1)},
                                   {Value("preloadNewestFirst"), Value(true)}}));
  three();
  advance(1000);
  ASSERT_EQ(preloader().asked().size(), 6u);
  EXPECT_EQ(preloader().asked()[3].url, "sim://one?prepare=100");
  EXPECT_EQ(preloader().asked()[4].url, "sim://three?prepare=100");
  EXPECT_EQ(preloader().asked()[5].url, "sim://two?prepare=100");
}

// Catches a cancel that leaves a waiting or running preload to be answered later as done (or
// never), cancels others than those it names, or takes no name for every one.
TEST_F(PreloadTest, CancelAnswersWhatItNamesAsCancelled) {
  send("configure", Value(ValueMap{{Value("preloadConcurrency"), Value(1)}}));
  send("preload", preloadArgs("sim://a?prepare=100", {{Value("bytes"), Value(1)}}));
  send("preload", preloadArgs("sim://b?prepare=100",
                              {{Value("bytes"), Value(1)}, {Value("cacheKey"), Value("item-b")}}));
  send("preload", preloadArgs("sim://c?prepare=100", {{Value("bytes"), Value(1)}}));
  ui().clear();
  send("cancelPreload", Value(ValueMap{{Value("url"), Value(" sim://a?prepare=100")}}));
  send("cancelPreload", Value(ValueMap{{Value("cacheKey"), Value("item-b")}}));
  send("cancelPreload", Value(ValueMap{{Value("url"), Value("sim://nothing")}}));
  send("cancelPreload", Value());
  advance(1000);
  EXPECT_EQ(answers(), (std::vector<std::string>{
                           "preload at 0: cancelled", "cancelPreload at 0: no value",
                           "preload at 0: cancelled", "cancelPreload at 0: no value",
                           "cancelPreload at 0: no value", "cancelPreload at 0: bad_cancel_preload",
                           "preload at 100: bytesCached 1"}));
}

// Catches a preload or configure key that its command does not read: a value other than the
// default under that key alone must change what reaches the preloader or what is answered.
TEST_F(PreloadTest, EveryListedPreloadKeyChangesWhatItsCommandDoes) {
  struct Case {
    const char* method;
    const char* key;
    Value value;
  };
  const Case kCases[] = {
      {"preload", "url", Value("sim://other?duration=1000")},
      {"preload", "headers", Value(ValueMap{{Value("Referer"), Value("https://app.example")}})},
      {"preload", "cacheKey", Value("item-7")},
      {"preload", "bytes", Value(5)},
      {"preload", "durationMs", Value(2000)},
      {"cancelPreload", "url", Value("sim://a")},
      {"cancelPreload", "cacheKey", Value("item-7")},
      {"configure", "preloadConcurrency", Value(1)},
      {"configure", "preloadNewestFirst", Value(true)},
      {"configure", "cacheMaxBytes", Value(100)},
  };
  MethodKeys tried;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.key);
    tried.emplace(c.method, c.key);
    const auto outcome = [&](bool withKey) {
      ui().clear();
      const size_t askedBefore = preloader().asked().size();
      ValueMap args;
      if (std::string_view(c.method) == "preload") {
        args = ValueMap{{Value("url"), Value("sim://a")}, {Value("durationMs"), Value(1000)}};
      } else if (std::string_view(c.method) == "cancelPreload") {
        args = ValueMap{{Value("url"), Value("sim://b")}, {Value("cacheKey"), Value("item-9")}};
      }
      if (withKey) args.set(c.key, c.value);
      if (std::string_view(c.method) == "cancelPreload") {
        // Two waiting behind one running; the call cancels what it names.
        send("configure", Value(ValueMap{{Value("preloadConcurrency"), Value(1)}}));
        send("preload", preloadArgs("sim://x", {{Value("bytes"), Value(1)}}));
        send("preload", preloadArgs("sim://a", {{Value("bytes"), Value(1)},
                                                {Value("cacheKey"), Value("item-7")}}));
      } else if (std::string_view(c.method) == "configure") {
        send("configure", Value(ValueMap{{Value("preloadConcurrency"), Value(2)},
                                         {Value("preloadNewestFirst"), Value(false)},
                                         {Value("cacheMaxBytes"), Value(1 << 30)}}));
        if (withKey) send("configure", Value(args));
        for (const char* url : {"sim://a", "sim://b", "sim://c"}) {
          send("preload", preloadArgs(url, {{Value("bytes"), Value(1000)}}));
        }
      }
      if (std::string_view(c.method) != "configure") send(c.method, Value(args));
      host().loop().advance(2000);
      std::string account;
      for (size_t i = askedBefore; i < preloader().asked().size(); ++i) {
        const VodPreloadRequest& r = preloader().asked()[i];
        account += r.url + "|" + r.cacheKey + "|" + std::to_string(r.headers.size()) + "|" +
                   std::to_string(r.bytes) + "|" + std::to_string(r.durationMs) + ";";
      }
      for (const std::string& a : answers()) account += a + ";";
      return account;
    };
    EXPECT_NE(outcome(true), outcome(false));
  }
  MethodKeys listed = methodKeysOf(sessionsCommandTable());
  std::erase_if(listed, [](const auto& pair) { return !isPreloadKey(pair.first, pair.second); });
  EXPECT_EQ(tried, listed) << "every listed key needs a case here";
}

}  // namespace
}  // namespace vyn::testing
