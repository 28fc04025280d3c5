#include "host/headless_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/ui_driver.h"
#include "platform/message_codec.h"
#include "platform/method_channel.h"
#include "platform/standard_message_codec.h"

namespace vyn {
namespace {

constexpr char kType[] = "test/view";

struct Received {
  Rect frame;
  int64_t viewId = 0;
  std::optional<Value> arguments;
};

// What the test sees of the factory and its views once the host owns them.
struct FactoryLog {
  std::vector<Received> received;
  std::vector<int64_t> destroyed;
  std::weak_ptr<PlatformView> lastView;
};

class FakeView final : public PlatformView {
 public:
  FakeView(std::shared_ptr<FactoryLog> log, int64_t viewId, const Rect& frame)
      : log_(std::move(log)), viewId_(viewId), root_(std::make_shared<NativeView>(frame)) {}
  ~FakeView() override { log_->destroyed.push_back(viewId_); }
  std::shared_ptr<NativeView> view() override { return root_; }

 private:
  const std::shared_ptr<FactoryLog> log_;
  const int64_t viewId_;
  const std::shared_ptr<NativeView> root_;
};

class FakeFactory final : public PlatformViewFactory {
 public:
  FakeFactory(std::shared_ptr<FactoryLog> log, const MessageCodec& codec)
      : log_(std::move(log)), codec_(codec) {}
  const MessageCodec& createArgsCodec() const override { return codec_; }
  std::shared_ptr<PlatformView> create(const Rect& frame, int64_t viewIdentifier,
                                       const std::optional<Value>& arguments) override {
    log_->received.push_back({frame, viewIdentifier, arguments});
    auto view = std::make_shared<FakeView>(log_, viewIdentifier, frame);
    log_->lastView = view;
    return view;
  }

 private:
  const std::shared_ptr<FactoryLog> log_;
  const MessageCodec& codec_;
};

// A codec that leaves a mark on what it encodes and on what it decodes, to show that the
// arguments crossed this codec both ways rather than being passed along as they were.
class MarkingCodec final : public MessageCodec {
 public:
  static constexpr uint8_t kMark = 0xee;
  Bytes encodeMessage(const Value& value) const override {
    Bytes bytes{kMark};
    Bytes inner = StandardMessageCodec::sharedInstance().encodeMessage(value);
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    return bytes;
  }
  Decoded<Value> decodeMessage(ByteSpan bytes) const override {
    if (bytes.empty() || bytes[0] != kMark) return Decoded<Value>::failure("no mark");
    Decoded<Value> inner = StandardMessageCodec::sharedInstance().decodeMessage(bytes.subspan(1));
    if (!inner.ok()) return inner;
    return Value(ValueMap{{Value("decoded"), inner.value()}});
  }
};

const MarkingCodec& markingCodec() {
  static const MarkingCodec codec;
  return codec;
}

Value marked(Value v) { return Value(ValueMap{{Value("decoded"), std::move(v)}}); }

std::shared_ptr<FactoryLog> registerFake(
    HeadlessHost& host, const MessageCodec& codec = StandardMessageCodec::sharedInstance()) {
  auto log = std::make_shared<FactoryLog>();
  host.registrar().registerViewFactory(std::make_unique<FakeFactory>(log, codec), kType);
  return log;
}

// Catches creation arguments handed to the factory without crossing its codec both ways,
// arguments "none sent" turned into a null value, or the frame and id not passed as given.
TEST(HeadlessHostTest, CreationArgumentsCrossTheFactorysCodec) {
  struct Case {
    const char* name;
    const MessageCodec& codec;
    std::optional<Value> arguments;
    std::optional<Value> expected;
  };
  const Value creation(ValueMap{{Value("controllerId"), Value(int64_t{7})},
                                {Value("backgroundColor"), Value(int64_t{0xff102030})}});
  const Case kCases[] = {
      {"none sent", markingCodec(), std::nullopt, std::nullopt},
      {"null sent", markingCodec(), Value(), marked(Value())},
      {"map sent", markingCodec(), creation, marked(creation)},
      {"standard codec keeps the value", StandardMessageCodec::sharedInstance(), creation,
       creation},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HeadlessHost host;
    std::shared_ptr<FactoryLog> log = registerFake(host, c.codec);
    const Rect frame{1, 2, 320, 180};

    HeadlessHost::Creation made = host.createView(42, kType, c.arguments, frame);
    ASSERT_TRUE(made.ok()) << made.error;
    EXPECT_EQ(made.root->frame(), frame);
    ASSERT_EQ(log->received.size(), 1u);
    EXPECT_EQ(log->received[0].viewId, 42);
    EXPECT_EQ(log->received[0].frame, frame);
    EXPECT_EQ(log->received[0].arguments, c.expected);
  }
}

// Catches bytes that do not decode reaching the factory or leaving a view behind, and bytes that
// do decode not reaching it.
TEST(HeadlessHostTest, UndecodableArgumentsFailTheCreation) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case kCases[] = {
      {"empty", {}},
      {"truncated text", {0x07, 0x05, 'a', 'b'}},
      {"unknown type byte", {0x7f}},
      {"trailing bytes", {0x00, 0x00}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HeadlessHost host;
    std::shared_ptr<FactoryLog> log = registerFake(host);
    HeadlessHost::Creation made = host.createViewFromBytes(1, kType, c.bytes, Rect{});
    EXPECT_FALSE(made.ok());
    EXPECT_FALSE(made.error.empty());
    EXPECT_TRUE(log->received.empty());
    EXPECT_FALSE(host.hasView(1));
  }

  HeadlessHost host;
  std::shared_ptr<FactoryLog> log = registerFake(host);
  HeadlessHost::Creation made =
      host.createViewFromBytes(1, kType, Bytes{0x03, 0x05, 0x00, 0x00, 0x00}, Rect{});
  ASSERT_TRUE(made.ok()) << made.error;
  ASSERT_EQ(log->received.size(), 1u);
  EXPECT_EQ(log->received[0].arguments, Value(int32_t{5}));
}

// Catches a second view accepted under an id in use (replacing, and so destroying, the first)
// or a view made for a type that has no factory.
TEST(HeadlessHostTest, RefusesAnIdInUseAndAnUnknownType) {
  HeadlessHost host;
  std::shared_ptr<FactoryLog> log = registerFake(host);
  ASSERT_TRUE(host.createView(1, kType, std::nullopt, Rect{}).ok());
  std::weak_ptr<PlatformView> first = log->lastView;

  HeadlessHost::Creation again = host.createView(1, kType, std::nullopt, Rect{});
  EXPECT_FALSE(again.ok());
  EXPECT_FALSE(again.error.empty());
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(host.view(1), first.lock().get());

  HeadlessHost::Creation unknown = host.createView(2, "test/other", Value(), Rect{});
  EXPECT_FALSE(unknown.ok());
  EXPECT_FALSE(unknown.error.empty());
  EXPECT_FALSE(host.hasView(2));
  EXPECT_EQ(log->received.size(), 1u);
  EXPECT_TRUE(log->destroyed.empty());
}

// Catches a host that keeps a view alive after destroying it, or does not free its id.
TEST(HeadlessHostTest, DestroyingAViewRunsItsTeardownAtOnce) {
  HeadlessHost host;
  std::shared_ptr<FactoryLog> log = registerFake(host);
  ASSERT_TRUE(host.createView(3, kType, std::nullopt, Rect{}).ok());
  std::weak_ptr<PlatformView> view = log->lastView;

  EXPECT_TRUE(host.destroyView(3));
  EXPECT_TRUE(view.expired());
  EXPECT_EQ(log->destroyed, (std::vector<int64_t>{3}));
  EXPECT_FALSE(host.hasView(3));
  EXPECT_EQ(host.view(3), nullptr);
  EXPECT_FALSE(host.destroyView(3));
  EXPECT_TRUE(host.createView(3, kType, std::nullopt, Rect{}).ok());
}

// Catches remaining views destroyed in id order, or left alive, when the host goes.
TEST(HeadlessHostTest, HostDestroysRemainingViewsInCreationOrder) {
  std::shared_ptr<FactoryLog> log;
  {
    HeadlessHost host;
    log = registerFake(host);
    for (int64_t id : {5, 2, 9, 4})
      ASSERT_TRUE(host.createView(id, kType, std::nullopt, Rect{}).ok());
    host.destroyView(9);
  }
  EXPECT_EQ(log->destroyed, (std::vector<int64_t>{9, 5, 2, 4}));
}

// Catches a registrar whose messenger is not joined to the UI end.
TEST(HeadlessHostTest, RegistrarMessengerIsThePlatformEnd) {
  HeadlessHost host;
  Bytes got;
  host.registrar().messenger()->setMessageHandler("ch", [&](Bytes m, BinaryReply) { got = m; });
  host.uiMessenger()->send("ch", {4, 2}, nullptr);
  host.loop().runUntilIdle();
  EXPECT_EQ(got, (Bytes{4, 2}));
}

// A factory whose views each send `sends` invocations on "chat_<id>" while they are made, as a
// plugin's view sends its first events.
class ChattyFactory final : public PlatformViewFactory {
 public:
  ChattyFactory(std::shared_ptr<BinaryMessenger> messenger, int sends)
      : messenger_(std::move(messenger)), sends_(sends) {}
  const MessageCodec& createArgsCodec() const override {
    return StandardMessageCodec::sharedInstance();
  }
  std::shared_ptr<PlatformView> create(const Rect& frame, int64_t viewIdentifier,
                                       const std::optional<Value>&) override {
    MethodChannel channel("chat_" + std::to_string(viewIdentifier), messenger_);
    for (int i = 1; i <= sends_; ++i) channel.invokeMethod("said", Value(int32_t{i}));
    return std::make_shared<FakeView>(std::make_shared<FactoryLog>(), viewIdentifier, frame);
  }

 private:
  const std::shared_ptr<BinaryMessenger> messenger_;
  const int sends_;
};

// What the UI received or lost, as "said N", "lost N", "reply create: ok" or its error code.
std::vector<std::string> uiAccount(const UiDriver& ui) {
  std::vector<std::string> account;
  for (const UiRecord& r : ui.records()) {
    if (const auto* i = std::get_if<UiInvocation>(&r)) {
      account.push_back("said " + std::to_string(*i->arguments.getIf<int32_t>()));
    } else if (const auto* d = std::get_if<UiDiscard>(&r)) {
      account.push_back("lost " + std::to_string(*d->invocation.arguments.getIf<int32_t>()));
    } else if (const auto* reply = std::get_if<UiReply>(&r)) {
      const auto* error = std::get_if<MethodError>(&reply->response);
      account.push_back("reply " + reply->method + ": " + (error ? error->code : "ok"));
    }
  }
  return account;
}

// Catches a UI that hears a view's channel before the creation's answer (as no UI does: it sets
// the handler in its view-created callback), a host that answers before the view is made or
// without telling its observer, and a creation refused without an error a UI can read.
TEST(HeadlessHostTest, TheUiHearsAViewOnlyOnceTheHostHasAnsweredItsCreation) {
  struct Case {
    const char* name;
    int64_t viewId;
    const char* viewType;
    std::vector<std::string> account;
  };
  const Case kCases[] = {
      {"made", 2, kType, {"lost 1", "lost 2", "reply create: ok", "said 3"}},
      {"id in use", 1, kType, {"reply create: recreating_view"}},
      {"unknown type", 3, "test/other", {"reply create: unregistered_view_type"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HeadlessHost host;
    host.registrar().registerViewFactory(
        std::make_unique<ChattyFactory>(host.registrar().messenger(), 3), kType);
    ASSERT_TRUE(host.createView(1, kType, std::nullopt, Rect{}).ok());
    host.loop().runUntilIdle();
    UiDriver ui(host.uiMessenger(), host.loop());
    std::vector<int64_t> observed;
    host.setCreationObserver([&](int64_t viewId, const HeadlessHost::Creation& made) {
      EXPECT_TRUE(made.ok());
      EXPECT_TRUE(ui.records().empty()) << "told after the UI heard something";
      observed.push_back(viewId);
    });

    ui.createView(c.viewId, c.viewType, Value(int32_t{0}), Rect{0, 0, 8, 8},
                  "chat_" + std::to_string(c.viewId));
    if (c.viewId != 1) {
      EXPECT_FALSE(host.hasView(c.viewId)) << "made inside the UI's call";
    }
    host.loop().runUntilIdle();
    EXPECT_EQ(uiAccount(ui), c.account);
    EXPECT_EQ(observed, c.account.size() > 1 ? std::vector<int64_t>{2} : std::vector<int64_t>{});
  }
}

// Catches a "dispose" request that leaves the view, or one for no view answered as done.
TEST(HeadlessHostTest, TheUiLetsAViewGoOnThePlatformViewsChannel) {
  HeadlessHost host;
  std::shared_ptr<FactoryLog> log = registerFake(host);
  UiDriver ui(host.uiMessenger(), host.loop());
  ui.createView(4, kType, std::nullopt, Rect{}, "");
  host.loop().runUntilIdle();
  ASSERT_TRUE(host.hasView(4));
  ui.destroyView(4);
  ui.destroyView(4);
  host.loop().runUntilIdle();
  EXPECT_FALSE(host.hasView(4));
  EXPECT_EQ(log->destroyed, (std::vector<int64_t>{4}));
  EXPECT_EQ(uiAccount(ui), (std::vector<std::string>{"reply create: ok", "reply dispose: ok",
                                                     "reply dispose: unknown_view"}));
}

}  // namespace
}  // namespace vyn
