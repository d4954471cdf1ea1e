#ifndef PROTOCOL_DISPATCHER_H
#define PROTOCOL_DISPATCHER_H

#include "commandtable.h"
#include "protocolerror.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace protocol {

// Where a dispatcher's messages go: the page's connection.
class Peer
{
public:
    virtual ~Peer() = default;
    virtual void sendText(std::string text) = 0;
    virtual void sendBinary(std::string bytes) = 0;
};

// A file that a reply carries: a picture or a PDF.
struct Payload
{
    std::string type; // "image/jpeg", "application/pdf", ...
    std::string name; // the file's name, without a folder
    std::string bytes;
};

struct CallState;
struct DispatcherCore;

// One request being answered. A handle: copies answer the same request, and once the
// connection has ended every answer is dropped. Exactly one reply or fail counts.
class Call
{
public:
    explicit Call(std::shared_ptr<CallState> state);

    std::int64_t id() const;
    const std::string& command() const;
    const Json& request() const; // the whole request object
    // What the request asked for with "transfer": "binary" (the default), "base64" or
    // "none"; nothing but the reply's own fields is sent for "none".
    std::string transfer() const;
    bool wantsData() const { return transfer() != "none"; }

    // {"id": N, "ok": true, ...fields}
    void reply(const Json& fields = Json::object());
    // The same with "data": {"type", "name", "size", "encoding"} and the bytes: in the
    // next message, binary, or inline as "base64" when the request asked for that.
    void reply(Json fields, Payload payload);
    void fail(Error error, const std::string& message = std::string());
    // {"event": "progress", "request": N, ...fields}; nothing once answered.
    void progress(const Json& fields);
    bool answered() const;
    // What a "cancel" naming this request runs; the handler still answers (Cancelled).
    void onCancel(std::function<void()> cancel);

private:
    std::shared_ptr<CallState> m_state;
};

// Reads a page's requests, checks them against the command table, keeps the rules that
// hold for every command (consent, the window shown, one capture and one PDF at a time,
// ids in use), runs the command's handler and sends what it answers. Events go out
// through event(). One thread only (the bridge's GUI thread); handlers may answer later.
class Dispatcher
{
public:
    using Handler = std::function<void(Call)>;
    enum class Consent
    {
        Granted,
        Refused,
        Unknown, // asked for at the first command that needs it
    };
    // Asks the person at the desk; answer(true) allows. May answer at once or later.
    using AskConsent = std::function<void(std::function<void(bool)> answer)>;

    explicit Dispatcher(Peer& peer);
    ~Dispatcher(); // answers still to come are dropped
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void handle(const std::string& command, Handler handler);
    void setWindowShown(std::function<bool()> shown);
    void setConsent(Consent consent);
    Consent consent() const;
    void setAskConsent(AskConsent ask);

    // One text message from the page.
    void receive(std::string_view text);
    // A binary message from the page: no request comes as one.
    void receiveBinary();
    void event(const std::string& name, const Json& fields = Json::object());

    // Requests answered later, and those waiting for consent, at most: beyond, busy.
    static constexpr int kMaxOpenCalls = 64;

private:
    std::shared_ptr<DispatcherCore> m_core;
};

} // namespace protocol

#endif // PROTOCOL_DISPATCHER_H
