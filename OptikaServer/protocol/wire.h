#ifndef PROTOCOL_WIRE_H
#define PROTOCOL_WIRE_H

#include "commandtable.h"
#include "protocolerror.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// The WebSocket subprotocol a page asks for to speak JSON.
inline constexpr const char* kSubprotocol = "folium.v1";

// Whether a Sec-WebSocket-Protocol header ("a, folium.v1, b") offers `name`.
bool offersSubprotocol(std::string_view header, std::string_view name);

// One request as the page sent it.
struct Request
{
    std::int64_t id = 0;
    std::string cmd;
    Json body; // the whole object
};

// A text message read as a request, or why it is none. id is the request's id where
// one could be read (the error reply names it), else null.
struct Parsed
{
    std::optional<Request> request;
    Error error = Error::ParseError;
    std::string message;
    Json id;
};

// Nesting deeper than this is refused: no request needs more than three levels.
inline constexpr int kMaxDepth = 8;

Parsed parseRequest(std::string_view text);

// {"id": id, "ok": true, ...fields}
std::string okReply(std::int64_t id, const Json& fields);
// {"id": id, "ok": false, "error": {"code": C, "name": N, "message": M}}; id may be null.
std::string errorReply(const Json& id, Error error, const std::string& message);
// {"event": name, ...fields}
std::string eventMessage(const std::string& name, const Json& fields);
// Compact JSON text; text that is not UTF-8 is replaced, never thrown on.
std::string dumpJson(const Json& value);

std::string base64(std::string_view bytes);

} // namespace protocol

#endif // PROTOCOL_WIRE_H
