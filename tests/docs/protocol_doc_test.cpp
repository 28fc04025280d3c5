// docs/protocol.md against the code: its tables of commands, argument keys, event types, snapshot
// keys, error codes and messages, of the views' channels and of the sessions channel, the events
// kept while no view is bound, and the bytes of its worked example.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/standard_method_codec.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/media/mpv_failure.h"
#include "plugin/command_table.h"
#include "plugin/plugin_fixture.h"
#include "plugin/sessions_channel.h"
#include "plugin/sessions_errors.h"
#include "session/event_translation.h"
#include "session/event_types.h"
#include "session/kept_events.h"
#include "session/source_loading.h"
#include "session/vendor_time.h"
#include "support/command_keys.h"

namespace vyn::testing {
namespace {

using Row = std::vector<std::string>;

// A Markdown table: its header cells and its body rows (the separator line dropped).
struct Table {
  Row header;
  std::vector<Row> rows;
};

std::string trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

// The cells of a line "| a | b |". Cells hold no "|" in this document.
Row cellsOf(std::string_view line) {
  Row cells;
  line.remove_prefix(1);
  while (!line.empty()) {
    const size_t bar = line.find('|');
    if (bar == std::string_view::npos) break;
    cells.push_back(trimmed(line.substr(0, bar)));
    line.remove_prefix(bar + 1);
  }
  return cells;
}

// Every table of the text: runs of lines that start with "|", the second line of each being the
// separator.
std::vector<Table> tablesOf(const std::string& text) {
  std::vector<Table> tables;
  std::istringstream lines(text);
  std::string line;
  bool inTable = false;
  bool separatorSeen = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '|') {
      inTable = false;
      continue;
    }
    if (!inTable) {
      tables.push_back(Table{cellsOf(line), {}});
      inTable = true;
      separatorSeen = false;
    } else if (!separatorSeen) {
      separatorSeen = true;
    } else {
      tables.back().rows.push_back(cellsOf(line));
    }
  }
  return tables;
}

std::string readProtocolDoc() {
  std::ifstream in(std::string(VYN_SOURCE_DIR) + "/docs/protocol.md");
  EXPECT_TRUE(in) << "docs/protocol.md not found under " << VYN_SOURCE_DIR;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tables whose header is exactly `header`.
std::vector<Table> tablesWithHeader(const Row& header) {
  std::vector<Table> found;
  for (Table& t : tablesOf(readProtocolDoc())) {
    if (t.header == header) found.push_back(std::move(t));
  }
  return found;
}

// The one table whose header is `header`; an empty table (failing the test) when there is not
// exactly one.
Table tableWithHeader(const Row& header) {
  std::vector<Table> found = tablesWithHeader(header);
  EXPECT_EQ(found.size(), 1u) << "tables headed " << ::testing::PrintToString(header);
  return found.size() == 1 ? std::move(found[0]) : Table{};
}

// The texts between backticks in a cell, in order.
std::vector<std::string> quotedIn(std::string_view cell) {
  std::vector<std::string> quoted;
  for (size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`')) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    quoted.emplace_back(cell.substr(open + 1, close - open - 1));
    cell.remove_prefix(close + 1);
  }
  return quoted;
}

// The key of a row: the first cell, which holds exactly one text in backticks.
std::string keyOf(const Row& row) {
  const std::vector<std::string> quoted =
      row.empty() ? std::vector<std::string>{} : quotedIn(row[0]);
  EXPECT_EQ(quoted.size(), 1u) << "first cell of " << ::testing::PrintToString(row);
  return quoted.empty() ? std::string() : quoted[0];
}

std::vector<std::string> keysOf(const Table& table) {
  std::vector<std::string> keys;
  for (const Row& row : table.rows) keys.push_back(keyOf(row));
  return keys;
}

// A table of a channel's commands against the channel's own table: the same methods in the
// channel's matching order (so the document reads as the code dispatches), and in each row's
// second cell the argument keys the command reads ("none" when it reads none).
template <typename Commands>
void expectCommandsTable(const Table& doc, const Commands& commands) {
  std::vector<std::string> codeMethods;
  for (const auto& c : commands) codeMethods.emplace_back(c.method);
  EXPECT_EQ(keysOf(doc), codeMethods);
  for (const Row& row : doc.rows) {
    const std::string method = keyOf(row);
    SCOPED_TRACE(method);
    for (const auto& c : commands) {
      if (c.method != method) continue;
      ASSERT_GE(row.size(), 2u);
      const std::vector<std::string> docKeys = quotedIn(row[1]);
      EXPECT_EQ(std::set<std::string>(docKeys.begin(), docKeys.end()),
                std::set<std::string>(c.argumentKeys.begin(), c.argumentKeys.end()));
      if (c.argumentKeys.empty()) {
        EXPECT_EQ(row[1], "none");
      }
    }
  }
}

// The (method, key) pairs a table of arguments describes: its first cell names the method, its
// second quotes the key; each pair once.
MethodKeys describedKeysOf(const Table& doc) {
  MethodKeys pairs;
  for (const Row& row : doc.rows) {
    EXPECT_GE(row.size(), 2u);
    const std::vector<std::string> key = row.size() >= 2 ? quotedIn(row[1]) : Row{};
    EXPECT_EQ(key.size(), 1u) << ::testing::PrintToString(row);
    if (key.size() != 1) continue;
    EXPECT_TRUE(pairs.emplace(keyOf(row), key[0]).second) << "repeated row for " << key[0];
  }
  return pairs;
}

// Catches a command added to, dropped from or renamed in the handler's table (or the document)
// without the other, and a command whose argument keys changed on one side only.
TEST(ProtocolDocTest, CommandsTableListsTheHandlersCommandsAndTheirKeys) {
  expectCommandsTable(tableWithHeader({"Command", "Arguments", "Events reported", "Reply"}),
                      commandTable());
}

// Catches an argument key described in the detail table that no command reads, and a key a
// command reads that the table leaves undescribed.
TEST(ProtocolDocTest, ArgumentTableDescribesEveryKeyEachCommandReads) {
  const Table doc = tableWithHeader(
      {"Command", "Key", "Type", "Default", "Range and conversion", "Missing or wrong type"});
  EXPECT_EQ(describedKeysOf(doc), methodKeysOf(commandTable()));
}

// Catches a method of the sessions channel added, dropped or renamed on one side only, and one
// whose argument keys changed, or are described, on one side only.
TEST(ProtocolDocTest, SessionsTablesListTheChannelsMethodsAndTheirKeys) {
  expectCommandsTable(tableWithHeader({"Method", "Arguments", "What it does", "Reply"}),
                      sessionsCommandTable());
  const Table keys = tableWithHeader(
      {"Method", "Key", "Type", "Default", "Range and conversion", "Missing or wrong type"});
  EXPECT_EQ(describedKeysOf(keys), methodKeysOf(sessionsCommandTable()));
}

// Catches an error code or message of the sessions channel that changes in one place only.
TEST(ProtocolDocTest, SessionsErrorTableQuotesTheChannelsCodesAndMessages) {
  const Table doc = tableWithHeader({"Error code", "Message", "When"});
  std::vector<std::pair<std::string, std::string>> docErrors;
  for (const Row& row : doc.rows) {
    ASSERT_GE(row.size(), 2u);
    const std::vector<std::string> message = quotedIn(row[1]);
    ASSERT_EQ(message.size(), 1u) << ::testing::PrintToString(row);
    docErrors.emplace_back(keyOf(row), message[0]);
  }
  std::vector<std::pair<std::string, std::string>> codeErrors;
  for (const SessionsError& e : kSessionsErrors) codeErrors.emplace_back(e.code, e.message);
  EXPECT_EQ(docErrors, codeErrors);
}

// Catches a preload failure code that changes, or is added, in one place only.
TEST(ProtocolDocTest, PreloadFailureTableListsTheChannelsFailures) {
  const Table doc = tableWithHeader({"Preload error code", "When", "Details"});
  EXPECT_EQ(keysOf(doc),
            std::vector<std::string>(std::begin(kPreloadFailures), std::end(kPreloadFailures)));
}

// Catches an event type kept for the next view (or no longer kept) on one side only.
TEST(ProtocolDocTest, KeptEventsTableListsWhatASessionKeepsWhileUnbound) {
  const Table doc = tableWithHeader({"Kept event", "Why the next view needs it"});
  EXPECT_EQ(keysOf(doc),
            std::vector<std::string>(std::begin(KeptEvents::kTypes), std::end(KeptEvents::kTypes)));
}

// Catches an event type the session layer's list gains or loses without the document, and the
// reverse.
TEST(ProtocolDocTest, EventTypesTableListsTheSessionsEventTypes) {
  const Table doc = tableWithHeader({"Event", "When it comes", "Extras over the snapshot"});
  EXPECT_EQ(keysOf(doc), std::vector<std::string>(std::begin(kEventTypes), std::end(kEventTypes)));
}

// Catches a failure code added to or dropped from the vendor set on one side only.
TEST(ProtocolDocTest, ErrorCodesTableListsTheVendorFailureCodes) {
  const Table doc = tableWithHeader({"Code", "What the player reports"});
  std::vector<std::string> codeSet;
  for (int32_t code : vod_event::kErrorCodes) codeSet.push_back(std::to_string(code));
  EXPECT_EQ(keysOf(doc), codeSet);
}

// Catches a message text of the plugin's that changes (or is glossed) in one place only.
TEST(ProtocolDocTest, MessagesTableQuotesThePluginsOwnTexts) {
  const Table doc = tableWithHeader({"Message", "In English", "Event"});
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{
                             kUrlRequiredMessage,
                             std::string(kStartFailedPrefix) + "<result>)",
                             std::string(kPlaybackFailedPrefix) + "<code>)",
                             kCacheUnavailableMessage,
                         }));
}

// Catches a fixed text of the engine player's failures that changes in one place only.
TEST(ProtocolDocTest, EngineFailureTableQuotesTheEnginesFixedTexts) {
  const Table doc = tableWithHeader({"Message", "`errorCode`", "When"});
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{
                             "HTTP <status> <reason>",
                             kNoResponse,
                             kTooManyRedirects,
                             std::string(kTlsPrefix) + "<reason>",
                             kCannotGoBack,
                         }));
}

// The cell of the argument table's row for `method`'s `key`, in the column `column`.
std::string argumentCell(const std::string& method, const std::string& key, size_t column) {
  const Table doc = tableWithHeader(
      {"Command", "Key", "Type", "Default", "Range and conversion", "Missing or wrong type"});
  for (const Row& row : doc.rows) {
    if (row.size() > column && keyOf(row) == method && quotedIn(row[1]) == Row{key}) {
      return row[column];
    }
  }
  ADD_FAILURE() << "no row for " << method << " " << key;
  return {};
}

// The millisecond count the player's reading gives after a seek to `ms`.
int64_t seekReadBack(int64_t ms) { return secondsToMs(seekSeconds(ms)); }

// Catches a seek limit the document states that the conversion does not hold to: the last
// position that comes back exact, the last within 1 ms (each must fail one past it), and the
// worked case.
TEST(ProtocolDocTest, SeekLimitsAreTheConversionsOwn) {
  const std::vector<std::string> numbers = quotedIn(argumentCell("seekTo", "positionMs", 4));
  ASSERT_EQ(numbers.size(), 4u) << "exact up to, within 1 ms up to, a case and what it gives";
  const int64_t exactUpTo = std::stoll(numbers[0]);
  const int64_t withinOneUpTo = std::stoll(numbers[1]);
  for (int64_t ms = 0; ms <= withinOneUpTo; ++ms) {
    const int64_t off = std::llabs(seekReadBack(ms) - ms);
    if (ms <= exactUpTo ? off != 0 : off > 1) {
      FAIL() << ms << " ms comes back " << off << " ms off";
    }
  }
  EXPECT_NE(seekReadBack(exactUpTo + 1), exactUpTo + 1);
  EXPECT_GT(std::llabs(seekReadBack(withinOneUpTo + 1) - (withinOneUpTo + 1)), 1);
  EXPECT_EQ(seekReadBack(std::stoll(numbers[2])), std::stoll(numbers[3]));
}

// Catches a vendor play event the translation understands that the adapter writers' table leaves
// out (or lists wrongly), and a listed code that gives another event or none.
TEST(ProtocolDocTest, VendorPlayEventsTableIsWhatTheTranslationUnderstands) {
  const Table doc = tableWithHeader({"Vendor code", "Becomes"});
  struct Sized final : PlayerSizeReadings {
    int32_t width() const override { return 640; }
    int32_t height() const override { return 360; }
  } player;
  std::vector<std::string> understood;
  for (int32_t code = 2000; code < 2100; ++code) {
    if (translatePlayEvent(code, nullptr, {}, player).event)
      understood.push_back(std::to_string(code));
  }
  std::vector<std::string> listed;
  for (const Row& row : doc.rows) {
    ASSERT_EQ(row.size(), 2u);
    const std::vector<std::string> code = quotedIn(row[0]);
    if (code.empty()) continue;  // the failure codes' row
    listed.push_back(code[0]);
    const Translation t = translatePlayEvent(std::stoi(code[0]), nullptr, {}, player);
    ASSERT_TRUE(t.event.has_value()) << code[0];
    EXPECT_EQ(quotedIn(row[1]).front(), t.event->type.name()) << code[0];
  }
  EXPECT_EQ(listed, understood);
}

using ProtocolRuleTest = PluginFixture;

// Catches a volume example that the command does not give (the arithmetic done in double
// precision, or halves rounded otherwise).
TEST_F(ProtocolRuleTest, VolumeExamplesAreWhatTheCommandSets) {
  const std::vector<std::string> numbers = quotedIn(argumentCell("setVolume", "volume", 4));
  ASSERT_EQ(numbers.size() % 2, 0u);
  ASSERT_FALSE(numbers.empty());
  RecordingPlayerState& p = freshView(1);
  for (size_t i = 0; i < numbers.size(); i += 2) {
    SCOPED_TRACE(numbers[i]);
    p.clearOps();
    call(1, "setVolume", Value(ValueMap{{Value("volume"), Value(std::stod(numbers[i]))}}));
    EXPECT_EQ(
        p.commands(),
        (std::vector<PlayerOp>{{"setAudioPlayoutVolume", {Value(std::stoi(numbers[i + 1]))}}}));
  }
}

// "WxH" as a size.
std::pair<int32_t, int32_t> sizeOf(const std::string& text) {
  const size_t x = text.find('x');
  return {std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1))};
}

// Catches a size rule the document states that the session does not follow: a size reported
// again after another came between, or the same size reported twice in a row.
TEST_F(ProtocolRuleTest, VideoSizeRuleIsWhatTheSessionReports) {
  const Table doc = tableWithHeader({"Sizes from the player, in order", "Diagnostics sent"});
  ASSERT_FALSE(doc.rows.empty());
  int64_t viewId = 0;
  for (const Row& row : doc.rows) {
    ASSERT_EQ(row.size(), 2u);
    RecordingPlayerState& p = freshView(++viewId);
    for (const std::string& size : quotedIn(row[0])) {
      const auto [width, height] = sizeOf(size);
      ASSERT_TRUE(p.fireNetStatus(
          ValueMap{{Value("VIDEO_WIDTH"), Value(width)}, {Value("VIDEO_HEIGHT"), Value(height)}}));
    }
    run();
    std::vector<std::string> sent;
    for (const ValueMap& e : events(viewId)) {
      if (e.find("type") == nullptr || *e.find("type") != Value("diagnostic")) continue;
      sent.push_back(std::to_string(*e.find("videoWidth")->getIf<int64_t>()) + "x" +
                     std::to_string(*e.find("videoHeight")->getIf<int64_t>()));
    }
    EXPECT_EQ(sent, quotedIn(row[1]));
  }
}

using ProtocolTrafficTest = PluginFixture;

// The codec kind of a value, named as the document's "Wire type" column names it.
std::string wireTypeOf(const Value& v) {
  if (v.getIf<std::string>() != nullptr) return "string";
  if (v.getIf<int32_t>() != nullptr) return "int32";
  if (v.getIf<int64_t>() != nullptr) return "int64";
  if (v.getIf<double>() != nullptr) return "float64";
  if (v.getIf<bool>() != nullptr) return "boolean";
  return "other";
}

// Catches a snapshot entry added, dropped, renamed or sent with another kind (an int32 time, a
// float32 speed written as something else) without the document following.
TEST_F(ProtocolTrafficTest, SnapshotTableMatchesTheEventsThePluginSends) {
  const Table doc = tableWithHeader({"Key", "Wire type", "Value"});
  createView(1);
  const std::vector<ValueMap> sent = events(1);
  ASSERT_EQ(sent.size(), 1u);
  std::set<std::pair<std::string, std::string>> docEntries;
  for (const Row& row : doc.rows) {
    ASSERT_GE(row.size(), 2u);
    docEntries.emplace(keyOf(row), row[1]);
  }
  std::set<std::pair<std::string, std::string>> wireEntries;
  for (const auto& [key, value] : sent[0]) {
    ASSERT_NE(key.getIf<std::string>(), nullptr);
    wireEntries.emplace(*key.getIf<std::string>(), wireTypeOf(value));
  }
  EXPECT_EQ(docEntries, wireEntries);
}

// Catches a session that sends an event type missing from the named list, and a type in the list
// that nothing sends any more: drives every road an event comes by and compares what arrived.
TEST_F(ProtocolTrafficTest, EventTypesListIsWhatThePluginSends) {
  RecordingPlayerState& p = freshView(1);
  createView(2, withController(1));                                    // a bind: "progress"
  call(1, "load", Value(ValueMap{{Value("url"), Value("sim://a")}}));  // "buffering"
  call(1, "load");                                                     // "error"
  call(1, "play");
  call(1, "pause");
  for (int32_t code :
       {vod_event::kFirstFrame, vod_event::kPrepared, vod_event::kPlayEnd, vod_event::kLoopPassEnd,
        vod_event::kVideoSizeChanged, vod_event::kNetDisconnect}) {
    if (code == vod_event::kVideoSizeChanged) p.setVideoSize(640, 360);
    ASSERT_TRUE(p.firePlayEvent(code));
  }
  run();
  std::set<std::string> sent;
  for (const ValueMap& e : allEvents()) {
    const Value* type = e.find("type");
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->getIf<std::string>(), nullptr);
    sent.insert(*type->getIf<std::string>());
  }
  EXPECT_EQ(sent, std::set<std::string>(std::begin(kEventTypes), std::end(kEventTypes)));
}

// The bytes of an example table, checked row by row: each row's offset is where the row before
// it ended.
Bytes bytesOf(const Table& table) {
  Bytes bytes;
  for (const Row& row : table.rows) {
    EXPECT_GE(row.size(), 2u);
    if (row.size() < 2) continue;
    EXPECT_EQ(row[0], std::to_string(bytes.size())) << "offset of " << row[1];
    std::istringstream hex(row[1]);
    std::string pair;
    while (hex >> pair) {
      EXPECT_EQ(pair.size(), 2u) << row[1];
      bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
  }
  return bytes;
}

// Catches an annotated byte that is not what the codec writes (a wrong size, padding counted from
// the value rather than the message, a width the plugin does not use), and an example whose
// values are not what the plugin really sends or does for that call.
TEST_F(ProtocolTrafficTest, WorkedExampleBytesAreTheRealTraffic) {
  const std::vector<Table> examples = tablesWithHeader({"Offset", "Bytes", "Meaning"});
  ASSERT_EQ(examples.size(), 3u) << "the seekTo call, its reply, the progress event";
  const StandardMethodCodec& codec = StandardMethodCodec::sharedInstance();

  // The call: what the UI writes for seekTo 2500 ms, and what the plugin makes of it.
  const Bytes callBytes = bytesOf(examples[0]);
  const Decoded<MethodCall> seekCall = codec.decodeMethodCall(callBytes);
  ASSERT_TRUE(seekCall.ok()) << seekCall.error();
  EXPECT_EQ(seekCall.value().method, "seekTo");
  EXPECT_EQ(seekCall.value().arguments,
            Value(ValueMap{{Value("positionMs"), Value(int32_t{2500})}}));
  EXPECT_EQ(codec.encodeMethodCall(seekCall.value()), callBytes);
  RecordingPlayerState& p = freshView(1);
  const UiReply reply = call(1, seekCall.value().method, seekCall.value().arguments);
  EXPECT_EQ(p.commands(), std::vector<PlayerOp>{PlayerOp("seek", {Value(2.5)})});

  // The reply.
  const Bytes replyBytes = bytesOf(examples[1]);
  EXPECT_EQ(codec.encodeResponse(reply.response), replyBytes);
  EXPECT_TRUE(isEmptySuccess(reply));

  // The event: what the plugin sends after a speed change to 1.5 at 2.5 s of 4 s.
  p.setCurrentPlaybackTime(2.5f);
  p.setDuration(4.0f);
  p.setPlayableDuration(4.0f);
  clearEvents();
  call(1, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(1.5)}}));
  const std::vector<ValueMap> sent = events(1);
  ASSERT_EQ(sent.size(), 1u);
  const Bytes eventBytes = bytesOf(examples[2]);
  const Decoded<MethodCall> event = codec.decodeMethodCall(eventBytes);
  ASSERT_TRUE(event.ok()) << event.error();
  EXPECT_EQ(event.value().method, "event");
  EXPECT_EQ(event.value().arguments, Value(sent[0]));
  EXPECT_EQ(codec.encodeMethodCall(event.value()), eventBytes);
}

}  // namespace
}  // namespace vyn::testing
