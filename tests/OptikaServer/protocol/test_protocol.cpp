// folium.v1 without a network: requests read and checked, the rules every command
// keeps (consent, the window, one at a time, ids), and what goes out, in order.
#include "commandtable.h"
#include "dispatcher.h"
#include "protocolerror.h"
#include "wire.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using protocol::Call;
using protocol::Dispatcher;
using protocol::Error;
using protocol::Json;

namespace {

// What the page would receive, in order: text messages parsed, binary ones marked.
struct Recorder : protocol::Peer
{
    // Both kinds of message share one list, so a test can check that a header comes right before
    // its binary data.
    struct Message
    {
        bool binary;
        std::string bytes;
    };
    std::vector<Message> sent;
    void sendText(std::string text) override { sent.push_back({ false, std::move(text) }); }
    void sendBinary(std::string bytes) override { sent.push_back({ true, std::move(bytes) }); }
    // at() throws for a message that was never sent, which fails the test instead of reading past
    // the end.
    Json json(std::size_t i) const { return Json::parse(sent.at(i).bytes); }
    // With nothing sent, the index wraps to a huge number and at() throws, so an empty list needs
    // no check of its own.
    Json last() const { return json(sent.size() - 1); }
    // Throws when the message has no error object, so reading the code also proves that the reply
    // was a refusal.
    int errorCode(std::size_t i) const { return json(i).at("error").at("code").get<int>(); }
};

std::string request(std::int64_t id, const std::string& cmd, Json fields = Json::object())
{
    // Written after the other fields, so the id and command given as arguments win over any of the
    // same name in fields.
    fields["id"] = id;
    fields["cmd"] = cmd;
    return fields.dump();
}

std::string decode64(const std::string& text)
{
    std::string out(text.size() / 4 * 3, '\0');
    // Every four characters decode to three bytes, with padding counted as zero bytes that must be
    // cut off again. "Zg==" gives n = 3, less two for the signs, which leaves the single byte "f".
    // The size checks keep empty text from being indexed.
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    out.resize(std::size_t(n) - (text.size() >= 1 && text.back() == '=')
               - (text.size() >= 2 && text[text.size() - 2] == '='));
    return out;
}

} // namespace

TEST(Wire, MalformedMessagesGetTheirCodeAndWhateverIdCouldBeRead)
{
    struct Case
    {
        std::string text;
        Error error;
        // Null where no usable id could be read; otherwise the page gets its own id back and can
        // match the error to its request.
        Json id;
    };
    // Well-formed JSON apart from its depth, so only a limit on nesting can refuse it.
    const std::string deep = std::string(20, '[') + std::string(20, ']');
    // The rows fall into three groups. Text that is not a complete JSON object is a ParseError
    // with a null id, even when an id is visible in it. An object whose id is missing or unusable
    // is a BadRequest, also with null. With a good id and a bad command, the BadRequest carries
    // the id, here 7.
    const std::vector<Case> cases = {
        { "", Error::ParseError, nullptr },
        { "open-optikaUI", Error::ParseError, nullptr },
        { "[1,2]", Error::ParseError, nullptr },
        { "\"hello\"", Error::ParseError, nullptr },
        { R"({"id":1,"cmd":"hello")", Error::ParseError, nullptr },
        { "{\"id\":1,\"cmd\":\"\xff\xfe\"}", Error::ParseError, nullptr }, // not UTF-8
        { R"({"id":1,"cmd":"hello","x":)" + deep + "}", Error::ParseError, nullptr },
        { R"({"cmd":"hello"})", Error::BadRequest, nullptr },
        { R"({"id":"1","cmd":"hello"})", Error::BadRequest, nullptr },
        { R"({"id":1.5,"cmd":"hello"})", Error::BadRequest, nullptr },
        { R"({"id":-1,"cmd":"hello"})", Error::BadRequest, nullptr },
        { R"({"id":9007199254740992,"cmd":"hello"})", Error::BadRequest, nullptr },
        { R"({"id":7})", Error::BadRequest, 7 },
        { R"({"id":7,"cmd":["hello"]})", Error::BadRequest, 7 },
    };
    for (const Case& c : cases) {
        const protocol::Parsed parsed = protocol::parseRequest(c.text);
        EXPECT_FALSE(parsed.request) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
        EXPECT_EQ(parsed.id, c.id) << c.text;
        EXPECT_FALSE(parsed.message.empty()) << c.text;
    }
    // This is 2^53 - 1, the largest integer up to which a JavaScript number holds every integer
    // exactly. One more is refused in the table above.
    const protocol::Parsed good = protocol::parseRequest(R"({"id":9007199254740991,"cmd":"devices"})");
    // An assertion rather than an expectation, because the next lines dereference the request.
    ASSERT_TRUE(good.request);
    EXPECT_EQ(good.request->id, 9007199254740991);
    EXPECT_EQ(good.request->cmd, "devices");
}

TEST(Wire, FieldsAreCheckedAgainstTheirCommand)
{
    struct Case
    {
        std::string cmd;
        Json fields;
        std::optional<std::string> fault; // a part of the text, or none: accepted
    };
    // A braced list of pairs that start with a string becomes a JSON object, while other lists
    // such as { 1, 2 } become arrays. An empty object or array has to be spelled out, since empty
    // braces would give null. Faults inside a nested object name the full path, as in
    // watermark.color.
    const std::vector<Case> cases = {
        { "hello", Json::object(), std::nullopt },
        { "hello", { { "verbose", true } }, "unknown field verbose" },
        { "settings.set", Json::object(), "no field given" },
        { "settings.set", { { "camera", 1 } }, std::nullopt },
        { "settings.set", { { "camera", -1 } }, "camera must be from 0 to 255" },
        { "settings.set", { { "camera", "1" } }, "camera must be an integer" },
        { "settings.set", { { "rotation", 90 } }, std::nullopt },
        { "settings.set", { { "rotation", 45 } }, "rotation must be one of 0, 90, 180, 270" },
        { "settings.set", { { "type", "gif" } }, R"(type must be one of "jpg", "bmp", "tif", "png")" },
        { "settings.set", { { "autoCrop", 1 } }, "autoCrop must be true or false" },
        { "settings.set", { { "resolution", { { "width", 1920 } } } }, "missing field resolution.height" },
        { "settings.set", { { "resolution", { { "width", 1920 }, { "height", 1080 } } } }, std::nullopt },
        { "settings.set", { { "resolution", "1920x1080" } }, "resolution must be an object" },
        { "settings.set", { { "watermark", Json::object() } }, "no field given in watermark" },
        { "settings.set", { { "watermark", { { "color", "#00ff7F" } } } }, std::nullopt },
        { "settings.set", { { "watermark", { { "color", "red" } } } }, "watermark.color must be a colour" },
        { "settings.set", { { "watermark", { { "text", std::string(200, 'a') } } } }, std::nullopt },
        { "settings.set", { { "watermark", { { "text", std::string(201, 'a') } } } }, "longer than 200" },
        // 200 characters of three bytes each are 200, not 600
        { "settings.set",
          { { "watermark",
              { { "text",
                  [] {
                      std::string s;
                      for (int i = 0; i < 200; ++i)
                          s += "水";
                      return s;
                  }() } } } },
          std::nullopt },
        { "settings.set", { { "watermark", { { "size", 7 } } } }, "watermark.size must be from 8 to 200" },
        { "capture", { { "transfer", "base64" } }, std::nullopt },
        { "capture", { { "transfer", "zip" } }, "transfer must be one of" },
        { "series.get", Json::object(), "missing field capture" },
        { "series.get", { { "capture", 0 } }, "capture must be from 1" },
        { "series.get", { { "capture", 3 }, { "transfer", "none" } }, "transfer must be one of" },
        { "series.delete", { { "captures", Json::array() } }, "must be a list of capture ids" },
        { "series.delete", { { "captures", { 1, 2 } } }, std::nullopt },
        { "series.delete", { { "captures", { 1, "2" } } }, "must be a list of capture ids" },
        { "series.delete", { { "captures", { 2, 2 } } }, "names capture 2 twice" },
        { "series.move", { { "capture", 2 } }, "missing field to" },
        { "series.move", { { "capture", 2 }, { "to", 0 } }, std::nullopt },
        { "series.pdf", Json::object(), std::nullopt },
        { "series.pdf", { { "ocr", true }, { "captures", { 3, 1 } }, { "color", "bw" } }, std::nullopt },
        { "cancel", Json::object(), "missing field request" },
    };
    for (const Case& c : cases) {
        // Null for a name that is not in the table, so it is checked before being dereferenced.
        const protocol::Command* command = protocol::findCommand(c.cmd);
        ASSERT_NE(command, nullptr) << c.cmd;
        // The checker receives the whole message, so it has to accept id and cmd without reporting
        // them as unknown fields.
        Json body = c.fields;
        body["id"] = 1;
        body["cmd"] = c.cmd;
        const auto fault = protocol::checkFields(*command, body);
        if (!c.fault) {
            EXPECT_FALSE(fault) << c.cmd << " " << c.fields.dump() << ": " << fault.value_or("");
        } else {
            ASSERT_TRUE(fault) << c.cmd << " " << c.fields.dump();
            // Looks for a part of the text only, so the wording around it may change freely.
            EXPECT_NE(fault->find(*c.fault), std::string::npos) << *fault;
        }
    }
}

// The offer is a comma-separated list whose entries may have blanks around them. Names must match
// as a whole: "folium.v10" and "folium.v1x" both begin with the wanted name and are still no
// match.
TEST(Wire, SubprotocolOffers)
{
    EXPECT_TRUE(protocol::offersSubprotocol("folium.v1", "folium.v1"));
    EXPECT_TRUE(protocol::offersSubprotocol("chat, folium.v1", "folium.v1"));
    EXPECT_TRUE(protocol::offersSubprotocol(" folium.v1 ,chat", "folium.v1"));
    EXPECT_FALSE(protocol::offersSubprotocol("", "folium.v1"));
    EXPECT_FALSE(protocol::offersSubprotocol("folium.v10", "folium.v1"));
    EXPECT_FALSE(protocol::offersSubprotocol("hello-protocol", "folium.v1"));
    EXPECT_FALSE(protocol::offersSubprotocol("folium.v1x, folium", "folium.v1"));
}

TEST(Wire, ErrorTableHasDistinctCodesAndNames)
{
    std::set<int> codes;
    std::set<std::string> names;
    for (Error e : protocol::allErrors()) {
        // insert() reports false for a value already in the set, so a repeated code or name fails
        // at the entry that repeats it.
        EXPECT_TRUE(codes.insert(int(e)).second) << int(e);
        EXPECT_TRUE(names.insert(protocol::errorName(e)).second) << protocol::errorName(e);
        EXPECT_STRNE(protocol::errorText(e), "");
    }
    // Adding or removing an error means changing this number as well.
    EXPECT_EQ(codes.size(), 18u);
    const Json reply = Json::parse(protocol::errorReply(3, Error::WindowHidden, ""));
    // Both sides are parsed, so key order and spacing do not matter.
    EXPECT_EQ(reply, Json::parse(R"({"id":3,"ok":false,"error":{"code":201,"name":"window_hidden",
        "message":"the capture window is not shown"}})"));
}

TEST(Wire, Base64AsRfc4648)
{
    // Lengths 0 to 6 cover each remainder of a division by three, and with it no padding, two
    // signs and one.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [plain, coded] : vectors)
        EXPECT_EQ(protocol::base64(plain), coded) << plain;
    // Beyond one piece of the encoder, with every byte value.
    std::string big((3 << 20) + 7, '\0');
    // The i / 7 term keeps the bytes from repeating every 256, so pieces joined in the wrong order
    // would show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + i / 7);
    const std::string coded = protocol::base64(big);
    // For 3145735 bytes this is 3145737 / 3 * 4 = 4194316 characters. One byte is left over after
    // the last full group of three, so the text ends in two padding signs.
    EXPECT_EQ(coded.size(), (big.size() + 2) / 3 * 4);
    EXPECT_EQ(decode64(coded), big);
}

class Dispatching : public ::testing::Test
{
protected:
    // Must be declared before the dispatcher, which takes a reference to it; it is then also
    // destroyed after it.
    Recorder page;
    Dispatcher dispatcher { page };
    bool shown = true;

    void SetUp() override
    {
        // Captures the fixture and reads the flag at each call, so a test can change shown between
        // two requests.
        dispatcher.setWindowShown([this] { return shown; });
        // Granted by default, so that only the tests about consent have to deal with it; they set
        // it back to Unknown first.
        dispatcher.setConsent(Dispatcher::Consent::Granted);
        // A test may register the same command again, and its own handler then takes the place of
        // this one.
        dispatcher.handle("devices", [](Call call) { call.reply({ { "devices", Json::array() } }); });
        dispatcher.handle("series.list", [](Call call) { call.reply({ { "captures", Json::array() } }); });
    }
};

TEST_F(Dispatching, RepliesNameTheirRequest)
{
    dispatcher.receive(request(5, "devices"));
    dispatcher.receive("not json");
    dispatcher.receive(request(6, "zoom"));
    dispatcher.receive(request(7, "devices", { { "all", true } }));
    dispatcher.receive(request(8, "window.open")); // in the table, no handler here
    dispatcher.receiveBinary();
    ASSERT_EQ(page.sent.size(), 6u);
    // The handler's fields sit directly beside id and ok, not in an object of their own.
    EXPECT_EQ(page.json(0), Json::parse(R"({"id":5,"ok":true,"devices":[]})"));
    // No id could be read from the text, but the page still gets an answer.
    EXPECT_EQ(page.json(1).at("id"), nullptr);
    EXPECT_EQ(page.errorCode(1), 100);
    EXPECT_EQ(page.json(2).at("id"), 6);
    EXPECT_EQ(page.errorCode(2), 102);
    // The fields are checked before the handler runs: the one registered for devices would have
    // answered with success.
    EXPECT_EQ(page.errorCode(3), 103);
    EXPECT_EQ(page.errorCode(4), 102);
    EXPECT_EQ(page.errorCode(5), 100);
}

TEST_F(Dispatching, PicturesComeAsHeaderAndBinaryOrInline)
{
    // The length 4 is needed because the third byte is zero and would otherwise end the literal
    // early. In total there are 4 + 1000 + 2 = 1006 bytes, the size expected in the header.
    const std::string jpeg = std::string("\xff\xd8\x00\x01", 4) + std::string(1000, '\x7f') + "\xff\xd9";
    std::vector<std::pair<std::int64_t, std::string>> asked;
    dispatcher.handle("series.get", [&](Call call) {
        asked.emplace_back(call.id(), call.transfer());
        // The handler answers the same way for either transfer; whether the picture follows as a
        // binary message or goes inline is decided behind reply().
        call.reply({ { "capture", { { "id", 3 } } } }, { "image/jpeg", "image_003.jpg", jpeg });
    });
    dispatcher.receive(request(1, "series.get", { { "capture", 3 } }));
    dispatcher.receive(request(2, "series.get", { { "capture", 3 }, { "transfer", "base64" } }));
    // Two messages for the first request, header and bytes, and a single one for the second, which
    // carries the picture inside its JSON.
    ASSERT_EQ(page.sent.size(), 3u);
    const Json header = page.json(0);
    EXPECT_EQ(header.at("data"),
              Json::parse(R"({"type":"image/jpeg","name":"image_003.jpg","size":1006,"encoding":"binary"})"));
    EXPECT_EQ(header.at("capture").at("id"), 3);
    EXPECT_TRUE(page.sent[1].binary);
    EXPECT_EQ(page.sent[1].bytes, jpeg);
    const Json inline64 = page.json(2);
    EXPECT_EQ(inline64.at("data").at("encoding"), "base64");
    EXPECT_EQ(decode64(inline64.at("data").at("base64").get<std::string>()), jpeg);
    EXPECT_EQ(inline64.at("data").at("size"), 1006);

    // "none" for a capture: the reply alone.
    dispatcher.handle("capture", [&](Call call) {
        // Lets a handler skip preparing the picture. This one passes it anyway, to show that it is
        // dropped.
        EXPECT_FALSE(call.wantsData());
        call.reply({ { "capture", { { "id", 4 } } } }, { "image/jpeg", "image_004.jpg", jpeg });
    });
    dispatcher.receive(request(3, "capture", { { "transfer", "none" } }));
    ASSERT_EQ(page.sent.size(), 4u);
    EXPECT_FALSE(page.last().contains("data"));
}

TEST_F(Dispatching, ConsentIsAskedOnceAndWaitingRequestsRunInOrder)
{
    dispatcher.setConsent(Dispatcher::Consent::Unknown);
    std::function<void(bool)> answer;
    int asked = 0;
    // Keeps the callback instead of answering at once, so that requests pile up while the question
    // is open.
    dispatcher.setAskConsent([&](std::function<void(bool)> a) {
        ++asked;
        answer = std::move(a);
    });
    std::vector<std::int64_t> ran;
    dispatcher.handle("series.list", [&](Call call) {
        ran.push_back(call.id());
        call.reply();
    });
    dispatcher.receive(request(1, "series.list"));
    dispatcher.receive(request(2, "series.list"));
    dispatcher.receive(request(1, "series.list")); // 1 waits: its id is in use
    dispatcher.receive(request(3, "devices")); // needs no consent: answered meanwhile
    EXPECT_EQ(asked, 1);
    // The refusal of the repeated id and the device list; the two waiting requests have produced
    // nothing yet.
    ASSERT_EQ(page.sent.size(), 2u);
    EXPECT_EQ(page.errorCode(0), 101);
    EXPECT_EQ(page.json(1).at("id"), 3);
    // Runs the waiting requests before it returns, in the order they arrived.
    answer(true);
    EXPECT_EQ(ran, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(dispatcher.consent(), Dispatcher::Consent::Granted);
    // Consent now holds for the connection, so this one runs at once and no second question is
    // asked.
    dispatcher.receive(request(4, "series.list"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(Dispatching, RefusedConsentRefusesEveryPictureCommand)
{
    dispatcher.setConsent(Dispatcher::Consent::Unknown);
    std::function<void(bool)> answer;
    dispatcher.setAskConsent([&](std::function<void(bool)> a) { answer = std::move(a); });
    bool ran = false;
    // Every picture command gets a handler that sets the flag. Without one, a request could be
    // turned down for lack of a handler instead of lack of consent.
    for (const char* cmd : { "capture", "series.get", "series.delete", "series.move", "series.clear", "series.pdf" })
        dispatcher.handle(cmd, [&](Call call) {
            ran = true;
            call.reply();
        });
    dispatcher.handle("series.list", [&](Call call) {
        ran = true;
        call.reply();
    });
    dispatcher.receive(request(1, "series.list"));
    // Settles the request that was waiting; the later ones are refused as they arrive.
    answer(false);
    dispatcher.receive(request(2, "capture"));
    // The required fields are given and valid here, so a field error cannot stand in for the
    // refusal.
    dispatcher.receive(request(3, "series.get", { { "capture", 1 } }));
    dispatcher.receive(request(4, "series.delete", { { "captures", { 1 } } }));
    dispatcher.receive(request(5, "series.move", { { "capture", 1 }, { "to", 0 } }));
    dispatcher.receive(request(6, "series.clear"));
    dispatcher.receive(request(7, "series.pdf"));
    dispatcher.receive(request(8, "devices"));
    EXPECT_FALSE(ran);
    ASSERT_EQ(page.sent.size(), 8u);
    // Ids start at 1 and indexes at 0, so message i answers request i + 1, with the waiting
    // request first.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(page.json(i).at("id"), int(i) + 1);
        EXPECT_EQ(page.errorCode(i), 200);
    }
    EXPECT_TRUE(page.json(7).at("ok"));
}

TEST_F(Dispatching, WithoutAWayToAskThereIsNoConsent)
{
    dispatcher.setConsent(Dispatcher::Consent::Unknown);
    dispatcher.receive(request(1, "series.list"));
    // Refused at once: with nobody to put the question to, waiting would never end.
    EXPECT_EQ(page.errorCode(0), 200);
}

TEST_F(Dispatching, ACaptureOnlyWhileTheWindowShowsAndOneAtATime)
{
    std::vector<Call> held;
    // Keeping the Call without answering leaves its request open, which is what blocks the next
    // capture.
    dispatcher.handle("capture", [&](Call call) { held.push_back(call); });
    shown = false;
    dispatcher.receive(request(1, "capture"));
    EXPECT_EQ(page.errorCode(0), 201);
    shown = true;
    dispatcher.receive(request(2, "capture"));
    dispatcher.receive(request(3, "capture"));
    ASSERT_EQ(held.size(), 1u);
    // Request 3 is refused while 2 is open. It is not queued: it never reaches the handler, even
    // after 2 has been answered.
    EXPECT_EQ(page.errorCode(1), 104);
    // Answering frees the place, so request 4 below gets through to the handler.
    held[0].reply({ { "capture", { { "id", 1 } } } });
    held[0].fail(Error::CaptureFailed); // a second answer counts for nothing
    dispatcher.receive(request(4, "capture"));
    EXPECT_EQ(held.size(), 2u);
    // The hidden-window error for 1, the busy error for 3 and the reply for 2. The second answer
    // added nothing, and 4 is still open.
    EXPECT_EQ(page.sent.size(), 3u);
    EXPECT_EQ(page.json(2).at("id"), 2);
}

TEST_F(Dispatching, CancelReachesARunningRequest)
{
    std::vector<Call> held;
    dispatcher.handle("series.pdf", [&](Call call) {
        // The callback holds its own copy of the call, so it can still answer after the handler
        // has returned. It is mutable because fail() is called on that copy.
        call.onCancel([call]() mutable { call.fail(Error::Cancelled); });
        held.push_back(call);
        call.progress({ { "done", 0 }, { "total", 3 } });
    });
    dispatcher.receive(request(10, "series.pdf"));
    dispatcher.receive(request(11, "cancel", { { "request", 99 } }));
    dispatcher.receive(request(12, "cancel", { { "request", 10 } }));
    ASSERT_EQ(page.sent.size(), 4u);
    EXPECT_EQ(page.json(0), Json::parse(R"({"event":"progress","request":10,"done":0,"total":3})"));
    // Cancelling a request that is not running is no error: the reply is ok and says that nothing
    // was cancelled.
    EXPECT_EQ(page.json(1), Json::parse(R"({"id":11,"ok":true,"cancelled":false})"));
    // The cancel request is answered first, and only then does request 10 fail with its own error.
    EXPECT_EQ(page.json(2), Json::parse(R"({"id":12,"ok":true,"cancelled":true})"));
    EXPECT_EQ(page.errorCode(3), 501);
    held[0].progress({ { "done", 1 } }); // answered: no more progress
    EXPECT_EQ(page.sent.size(), 4u);
}

TEST_F(Dispatching, OpenRequestsAreBounded)
{
    std::vector<Call> held;
    // Uses series.get because captures are already limited to one at a time and would hit that
    // limit first.
    dispatcher.handle("series.get", [&](Call call) { held.push_back(call); });
    // Ids run from 0 to kMaxOpenCalls, one request more than may be open, so exactly the last is
    // refused.
    for (int i = 0; i < Dispatcher::kMaxOpenCalls + 1; ++i)
        dispatcher.receive(request(i, "series.get", { { "capture", 1 } }));
    EXPECT_EQ(held.size(), std::size_t(Dispatcher::kMaxOpenCalls));
    ASSERT_EQ(page.sent.size(), 1u);
    EXPECT_EQ(page.errorCode(0), 104);
}

TEST(DispatcherLifetime, AnswersAfterTheConnectionAreDropped)
{
    // Page, call and callback live outside the inner block, so they are still there after the
    // dispatcher has been destroyed.
    Recorder page;
    std::optional<Call> held;
    std::function<void(bool)> answer;
    {
        Dispatcher dispatcher(page);
        dispatcher.setAskConsent([&](std::function<void(bool)> a) { answer = std::move(a); });
        dispatcher.handle("series.pdf", [&](Call call) { held = call; });
        dispatcher.handle("series.list", [&](Call call) { call.reply(); });
        // Granted first, so that series.pdf reaches its handler and its call is kept. Unknown
        // afterwards, so that series.list is left waiting for the answer. Both kinds of unfinished
        // work then outlive the dispatcher.
        dispatcher.setConsent(Dispatcher::Consent::Granted);
        dispatcher.receive(request(1, "series.pdf"));
        dispatcher.setConsent(Dispatcher::Consent::Unknown);
        dispatcher.receive(request(2, "series.list"));
    }
    ASSERT_TRUE(held);
    // From here on the dispatcher is gone. Progress, a reply with data and a late consent must all
    // do nothing, so neither the call nor the callback may rely on it still existing.
    held->progress({ { "done", 1 } });
    held->reply({}, { "application/pdf", "document.pdf", "%PDF" });
    answer(true);
    EXPECT_TRUE(page.sent.empty());
}

TEST_F(Dispatching, EventsGoOutAsTheyCome)
{
    // The name goes under "event" beside the given fields. There is no id, which is how a page can
    // tell events from replies.
    dispatcher.event("captured", { { "capture", { { "id", 1 }, { "index", 0 } } } });
    dispatcher.event("window", { { "state", "hidden" } });
    ASSERT_EQ(page.sent.size(), 2u);
    EXPECT_EQ(page.json(0), Json::parse(R"({"event":"captured","capture":{"id":1,"index":0}})"));
    EXPECT_EQ(page.json(1), Json::parse(R"({"event":"window","state":"hidden"})"));
}

TEST(Schema, NamesTheCommandsFieldsAndCodesOfTheTable)
{
    // The source directory comes from the build as a string literal, so the path does not depend
    // on where the test is started.
    std::ifstream file(FOLIUM_SOURCE_DIR "/web/folium.v1.schema.json");
    const Json schema = Json::parse(file);
    const Json& requests = schema.at("$defs").at("requests");
    std::vector<std::string> names;
    for (const protocol::Command& command : protocol::commands()) {
        names.push_back(command.name);
        // Checked before the lookups below, because operator[] on a const object must not be used
        // with a key that is missing.
        ASSERT_TRUE(requests.contains(command.name)) << command.name;
        std::set<std::string> fields;
        for (const protocol::Field& field : command.fields)
            fields.insert(field.name);
        std::set<std::string> inSchema;
        for (auto it = requests[command.name].at("properties").begin();
             it != requests[command.name].at("properties").end(); ++it) {
            // Every request has these two, and the command table does not list them among a
            // command's own fields.
            if (it.key() != "id" && it.key() != "cmd")
                inSchema.insert(it.key());
        }
        EXPECT_EQ(fields, inSchema) << command.name;
    }
    // Each command of the table was found in the schema, so with equal counts the schema has no
    // command that the table lacks.
    EXPECT_EQ(names.size(), requests.size());
    std::vector<int> codes;
    for (Error e : protocol::allErrors())
        codes.push_back(int(e));
    // JSON arrays compare in order, so the schema must list the codes in the same sequence as
    // allErrors(), not just the same set.
    EXPECT_EQ(Json(codes),
              schema.at("$defs").at("error").at("properties").at("error").at("properties").at("code").at("enum"));
}
