/*
 * Converts between message text and the values the dispatcher works with. Incoming text is parsed
 * under a depth limit and yields either a request or an error with its message; outgoing replies
 * and events are assembled as JSON and written through one common dump. It also matches
 * subprotocol names in a header and encodes payload bytes as base64.
 */
#include "wire.h"

#include <openssl/evp.h>

namespace protocol {

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

struct TooDeep
{
};

} // namespace

// Walks the comma-separated list and compares whole names, case-sensitively. With "a, b" and "b",
// the first round compares "a", the second trims " b" to "b" and matches.
bool offersSubprotocol(std::string_view header, std::string_view name)
{
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        if (trimmed(header.substr(0, comma)) == name)
            return true;
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

Parsed parseRequest(std::string_view text)
{
    Parsed out;
    Json value;
    try {
        // The callback only watches the depth; it keeps everything.
        value = Json::parse(text.begin(), text.end(), [](int depth, Json::parse_event_t, Json&) {
            // Throwing stops the parse at once, so the rest of a deeply nested message is not
            // read. TooDeep is no Json::exception, which keeps the two messages below apart.
            if (depth > kMaxDepth)
                throw TooDeep {};
            return true;
        });
    } catch (const TooDeep&) {
        out.message = "the message nests deeper than " + std::to_string(kMaxDepth) + " levels";
        return out;
    } catch (const Json::exception&) {
        out.message = "the message is not JSON";
        return out;
    }
    if (!value.is_object()) {
        out.message = "the message is not a JSON object";
        return out;
    }
    // From here on the message is a JSON object, so what is wrong is the request; the returns
    // above keep the error Parsed starts with.
    out.error = Error::BadRequest;
    const auto id = value.find("id");
    // The type is tested before get is called. The parser stores 5 as unsigned and -5 as signed,
    // so the upper limit is tested on the unsigned form and the sign on the signed one.
    if (id == value.end() || !(id->is_number_integer() || id->is_number_unsigned())
        || (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(kMaxId))
        || id->get<std::int64_t>() < 0) {
        out.message = "the request needs an id, an integer from 0 to 2^53-1";
        return out;
    }
    // Set as soon as the id is known to be good, so that a fault in cmd can be answered under the
    // request's own id.
    out.id = *id;
    const auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) {
        out.message = "the request needs a command name in \"cmd\"";
        return out;
    }
    Request request;
    request.id = id->get<std::int64_t>();
    request.cmd = cmd->get<std::string>();
    // Moved last, because id and cmd are iterators into value.
    request.body = std::move(value);
    out.request = std::move(request);
    return out;
}

std::string dumpJson(const Json& value)
{
    // Compact, with non-ASCII text left as UTF-8. With replace, invalid UTF-8 becomes U+FFFD; the
    // default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string okReply(std::int64_t id, const Json& fields)
{
    Json reply = { { "id", id }, { "ok", true } };
    // Copied after id and ok, so a field with one of those names would overwrite it.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        reply[it.key()] = it.value();
    return dumpJson(reply);
}

std::string errorReply(const Json& id, Error error, const std::string& message)
{
    const Json reply = { { "id", id },
                         { "ok", false },
                         { "error",
                           { { "code", int(error) },
                             { "name", errorName(error) },
                             { "message", message.empty() ? std::string(errorText(error)) : message } } } };
    return dumpJson(reply);
}

std::string eventMessage(const std::string& name, const Json& fields)
{
    Json event = { { "event", name } };
    for (auto it = fields.begin(); it != fields.end(); ++it)
        event[it.key()] = it.value();
    return dumpJson(event);
}

std::string base64(std::string_view bytes)
{
    // Four characters for every three bytes begun: 5 bytes give 4 * (7 / 3) = 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int: encode in pieces of a multiple of three bytes.
    constexpr std::size_t kPiece = 3 << 20;
    std::size_t at = 0;
    std::size_t written = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(kPiece, bytes.size() - at);
        // EVP_EncodeBlock also writes a NUL, which its result does not count: the next piece
        // overwrites it, and the last one falls on the string's own terminator. As full pieces are
        // multiples of three, padding can appear only at the very end.
        written += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                               reinterpret_cast<const unsigned char*>(bytes.data() + at), int(n)));
        at += n;
    }
    out.resize(written);
    return out;
}

} // namespace protocol
