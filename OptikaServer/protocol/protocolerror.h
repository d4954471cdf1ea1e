#ifndef PROTOCOL_PROTOCOLERROR_H
#define PROTOCOL_PROTOCOLERROR_H

#include <vector>

namespace protocol {

// The error codes of folium.v1, as a page sees them in {"ok": false, "error": {"code": C,
// "name": N, "message": M}}. Numbers and names never change meaning; new ones are added.
// The table in web/README.md and the schema's enum list the same codes.
enum class Error
{
    ParseError = 100, // not a JSON object
    BadRequest = 101, // id or cmd missing, of the wrong type, or an id still in use
    UnknownCommand = 102,
    BadArgument = 103, // a field unknown, missing, of the wrong type or out of range
    Busy = 104, // the same kind of work is running (a capture, a PDF), or settings are open
    NotAllowed = 200, // the person at the desk did not allow this site to take or read pictures
    WindowHidden = 201, // a capture needs the capture window on screen
    NoCamera = 300, // no camera streams
    NoSuchCamera = 301,
    UnsupportedResolution = 302,
    CameraBusy = 303, // the camera gives no picture (in use by another program)
    CaptureFailed = 304,
    NoSuchCapture = 400,
    FileMissing = 401, // the capture's file is no longer there
    TrashFailed = 402,
    EmptySeries = 403,
    PdfFailed = 500,
    Cancelled = 501,
};

// "window_hidden" for WindowHidden, ...
const char* errorName(Error error);
// The English text a reply carries when the caller gives none.
const char* errorText(Error error);
// Every code, in table order.
std::vector<Error> allErrors();

} // namespace protocol

#endif // PROTOCOL_PROTOCOLERROR_H
