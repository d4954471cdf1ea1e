/*
 * Takes a page's messages through parsing, field checks and consent to a handler, and turns the
 * handler's answers into messages for the peer. The working state sits in a shared core owned by
 * the dispatcher. A request that reaches its handler gets a state of its own, owned by the Call
 * copies, which points back to the core weakly, so an answer given after the connection has ended
 * finds no core and is dropped. Answering first releases the request's id, its place in the count
 * and its exclusive group, and then sends. Nothing here locks, so one thread must make the calls.
 */
#include "dispatcher.h"

#include "wire.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace protocol {

struct CallState
{
    // Weak, so that a Call kept by a handler does not keep the core alive after its dispatcher is
    // gone.
    std::weak_ptr<DispatcherCore> core;
    std::int64_t id = 0;
    // Points into the static table of commands(), so it needs no owner.
    const Command* command = nullptr;
    Json request;
    bool answered = false;
    std::function<void()> cancel;
};

struct DispatcherCore : std::enable_shared_from_this<DispatcherCore>
{
    // Not owned; it has to outlive the dispatcher, as send uses it unchecked.
    Peer* peer = nullptr;
    std::map<std::string, Dispatcher::Handler> handlers;
    std::function<bool()> windowShown;
    Dispatcher::Consent consent = Dispatcher::Consent::Unknown;
    Dispatcher::AskConsent ask;
    bool asking = false;
    std::deque<Request> waitingForConsent;
    // Weak because the handler's Calls own the state. An entry leaves only through finished, so a
    // handler that drops its Calls without answering keeps the id, the place in the count and the
    // exclusive group taken.
    std::map<std::int64_t, std::weak_ptr<CallState>> open; // asked and not answered
    std::map<std::string, std::int64_t> running; // exclusive group -> request id

    ~DispatcherCore()
    {
        // A cancel closure usually holds its own Call: drop it, or the call keeps itself alive.
        for (auto& entry : open)
            if (auto state = entry.second.lock())
                state->cancel = nullptr;
    }

    void send(std::string text) { peer->sendText(std::move(text)); }
    void fail(const Json& id, Error error, const std::string& message = std::string())
    {
        send(errorReply(id, error, message));
    }
    // Requests waiting for consent are not in open yet, so both places are searched.
    bool inUse(std::int64_t id) const
    {
        return open.count(id) != 0
            || std::any_of(waitingForConsent.begin(), waitingForConsent.end(),
                           [id](const Request& r) { return r.id == id; });
    }
    int openCount() const { return int(open.size() + waitingForConsent.size()); }

    void receive(std::string_view text);
    void cancel(const Request& request);
    void askForConsent();
    void consentAnswered(bool allowed);
    void run(Request request, const Command& command);
    void finished(CallState& state);
};

// The order decides which fault a page hears of: an unreadable message, then an unknown command,
// then bad fields, then an id in use. The field check has to come before cancel and run, which
// rely on the fields being right.
void DispatcherCore::receive(std::string_view text)
{
    Parsed parsed = parseRequest(text);
    if (!parsed.request)
        return fail(parsed.id, parsed.error, parsed.message);
    Request& request = *parsed.request;
    const Command* command = findCommand(request.cmd);
    if (!command)
        return fail(request.id, Error::UnknownCommand, "no command \"" + request.cmd + "\"");
    if (auto fault = checkFields(*command, request.body))
        return fail(request.id, Error::BadArgument, *fault);
    if (inUse(request.id))
        return fail(request.id, Error::BadRequest, "id " + std::to_string(request.id) + " is in use");
    // Dealt with ahead of consent and the open limit, so a page can still cancel while 64 requests
    // are open. A cancel is not entered in open itself.
    if (command->name == "cancel")
        return cancel(request);
    if (command->consent) {
        switch (consent) {
        case Dispatcher::Consent::Granted:
            break;
        case Dispatcher::Consent::Refused:
            return fail(request.id, Error::NotAllowed);
        case Dispatcher::Consent::Unknown:
            if (openCount() >= Dispatcher::kMaxOpenCalls)
                return fail(request.id, Error::Busy, "too many requests are waiting");
            // In order, once the person at the desk has answered.
            waitingForConsent.push_back(std::move(request));
            // The request is queued before asking, because the answer may come within this call
            // and consentAnswered has to find it in the queue.
            askForConsent();
            return;
        }
    }
    run(std::move(request), *command);
}

void DispatcherCore::cancel(const Request& request)
{
    const std::int64_t target = request.body.at("request").get<std::int64_t>();
    std::function<void()> cancelIt;
    if (auto it = open.find(target); it != open.end()) {
        // Copied, not called in place: when the closure answers the request, finished clears
        // state->cancel, and the copy keeps the running closure alive.
        if (auto state = it->second.lock())
            cancelIt = state->cancel;
    }
    // Sent before the closure runs, so the page sees this reply ahead of any answer the closure
    // gives to the cancelled request. "cancelled" is true only when the target is open and has set
    // a closure.
    send(okReply(request.id, { { "cancelled", bool(cancelIt) } }));
    if (cancelIt)
        cancelIt();
}

// Requests that arrive while the question is open just join the queue. With no way to ask, the
// answer counts as a refusal, which also holds for later requests.
void DispatcherCore::askForConsent()
{
    if (asking)
        return;
    if (!ask)
        return consentAnswered(false);
    // Set before the call, because an answer given at once clears it in consentAnswered; setting
    // it afterwards would leave it true and block later questions.
    asking = true;
    // Captured weakly, so an answer that comes after the connection has ended does nothing.
    std::weak_ptr<DispatcherCore> weak = shared_from_this();
    ask([weak](bool allowed) {
        if (auto core = weak.lock())
            core->consentAnswered(allowed);
    });
}

void DispatcherCore::consentAnswered(bool allowed)
{
    // A decision already made through setConsent stands; the argument counts only while consent is
    // unknown.
    if (consent == Dispatcher::Consent::Unknown)
        consent = allowed ? Dispatcher::Consent::Granted : Dispatcher::Consent::Refused;
    asking = false;
    auto self = shared_from_this(); // a handler may end the connection
    while (!waitingForConsent.empty()) {
        Request request = std::move(waitingForConsent.front());
        // Popped before it runs, so a request does not count against itself: with 64 waiting, the
        // first sees an openCount of 63 and passes the limit in run.
        waitingForConsent.pop_front();
        if (consent == Dispatcher::Consent::Granted)
            run(std::move(request), *findCommand(request.cmd));
        else
            fail(request.id, Error::NotAllowed);
    }
}

// The window and the exclusive group are judged now, not on arrival. Of two captures that waited
// for consent, the second gets busy if the first has not answered yet. The checks come before
// anything is recorded, so a refused request leaves nothing to undo.
void DispatcherCore::run(Request request, const Command& command)
{
    if (command.windowShown && !(windowShown && windowShown()))
        return fail(request.id, Error::WindowHidden);
    if (!command.exclusive.empty() && running.count(command.exclusive))
        return fail(request.id, Error::Busy,
                    "request " + std::to_string(running[command.exclusive]) + " is still running");
    if (openCount() >= Dispatcher::kMaxOpenCalls)
        return fail(request.id, Error::Busy, "too many requests are running");
    const auto handler = handlers.find(command.name);
    if (handler == handlers.end())
        return fail(request.id, Error::UnknownCommand, "\"" + command.name + "\" is not available here");

    auto state = std::make_shared<CallState>();
    state->core = shared_from_this();
    state->id = request.id;
    state->command = &command;
    state->request = std::move(request.body);
    // Recorded before the handler is called, since the handler may answer at once and finished
    // then has to find the entries to remove.
    open[state->id] = state;
    if (!command.exclusive.empty())
        running[command.exclusive] = state->id;
    const Dispatcher::Handler run = handler->second; // the handler may replace itself
    run(Call(state));
}

void DispatcherCore::finished(CallState& state)
{
    state.cancel = nullptr; // answered: nothing left to cancel, and no Call held by its own closure
    open.erase(state.id);
    const std::string& group = state.command->exclusive;
    if (!group.empty()) {
        auto it = running.find(group);
        // Removed only if the group still names this request, so that another request's entry is
        // left alone.
        if (it != running.end() && it->second == state.id)
            running.erase(it);
    }
}

Call::Call(std::shared_ptr<CallState> state)
    : m_state(std::move(state))
{
}

std::int64_t Call::id() const
{
    return m_state->id;
}

const std::string& Call::command() const
{
    return m_state->command->name;
}

const Json& Call::request() const
{
    return m_state->request;
}

std::string Call::transfer() const
{
    return m_state->request.value("transfer", std::string("binary"));
}

bool Call::answered() const
{
    return m_state->answered;
}

void Call::onCancel(std::function<void()> cancel)
{
    m_state->cancel = std::move(cancel);
}

void Call::reply(const Json& fields)
{
    if (m_state->answered)
        return;
    // Set before the core is looked up, so the call counts as answered even when the connection is
    // gone.
    m_state->answered = true;
    auto core = m_state->core.lock();
    if (!core)
        return;
    core->finished(*m_state);
    core->send(okReply(m_state->id, fields));
}

void Call::reply(Json fields, Payload payload)
{
    if (m_state->answered)
        return;
    const std::string how = transfer();
    // Has to come before answered is set, or the other reply would return without sending.
    if (how == "none")
        return reply(fields);
    m_state->answered = true;
    auto core = m_state->core.lock();
    if (!core)
        return;
    core->finished(*m_state);
    // The size is that of the raw bytes, also for base64, and is read before the payload is moved
    // away below.
    Json data
        = { { "type", payload.type }, { "name", payload.name }, { "size", payload.bytes.size() }, { "encoding", how } };
    if (how == "base64")
        data["base64"] = base64(payload.bytes);
    fields["data"] = std::move(data);
    core->send(okReply(m_state->id, fields));
    if (how == "binary") // straight after its header: nothing comes between the two
        core->peer->sendBinary(std::move(payload.bytes));
}

void Call::fail(Error error, const std::string& message)
{
    if (m_state->answered)
        return;
    m_state->answered = true;
    auto core = m_state->core.lock();
    if (!core)
        return;
    core->finished(*m_state);
    core->fail(m_state->id, error, message);
}

void Call::progress(const Json& fields)
{
    if (m_state->answered)
        return;
    auto core = m_state->core.lock();
    if (!core)
        return;
    Json event = fields;
    // Set after the copy, so it replaces a "request" the handler may have put in fields.
    event["request"] = m_state->id;
    core->send(eventMessage("progress", event));
}

Dispatcher::Dispatcher(Peer& peer)
    : m_core(std::make_shared<DispatcherCore>())
{
    m_core->peer = &peer;
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::handle(const std::string& command, Handler handler)
{
    m_core->handlers[command] = std::move(handler);
}

void Dispatcher::setWindowShown(std::function<bool()> shown)
{
    m_core->windowShown = std::move(shown);
}

// A definite decision is stored first and then empties the queue; setting Unknown leaves waiting
// requests where they are.
void Dispatcher::setConsent(Consent consent)
{
    m_core->consent = consent;
    if (consent != Consent::Unknown && !m_core->waitingForConsent.empty())
        m_core->consentAnswered(consent == Consent::Granted);
}

Dispatcher::Consent Dispatcher::consent() const
{
    return m_core->consent;
}

void Dispatcher::setAskConsent(AskConsent ask)
{
    m_core->ask = std::move(ask);
}

void Dispatcher::receive(std::string_view text)
{
    m_core->receive(text);
}

void Dispatcher::receiveBinary()
{
    // A binary message has no id to answer to, so the reply carries null.
    m_core->fail(nullptr, Error::ParseError, "requests are text messages; a binary message is none");
}

void Dispatcher::event(const std::string& name, const Json& fields)
{
    m_core->send(eventMessage(name, fields));
}

} // namespace protocol
