/*
 * Maps each error code to the name and default text that go into an error reply. One constant
 * table serves the lookups in both directions of use, by code and as a full list, and its order is
 * the order of that list. The strings are literals, so the returned pointers stay valid.
 */
#include "protocolerror.h"

namespace protocol {

namespace {

struct Entry
{
    Error error;
    const char* name;
    const char* text;
};

// A new Error value needs a row here as well: without one it is sent as "unknown" with an empty
// text and is absent from allErrors.
constexpr Entry kTable[] = {
    { Error::ParseError, "parse_error", "the message is not a JSON object" },
    { Error::BadRequest, "bad_request", "the request needs an integer id and a command name" },
    { Error::UnknownCommand, "unknown_command", "no such command" },
    { Error::BadArgument, "bad_argument", "a field is wrong" },
    { Error::Busy, "busy", "the same work is running" },
    { Error::NotAllowed, "not_allowed", "this site may not take or read pictures" },
    { Error::WindowHidden, "window_hidden", "the capture window is not shown" },
    { Error::NoCamera, "no_camera", "no camera gives a picture" },
    { Error::NoSuchCamera, "no_such_camera", "no such camera" },
    { Error::UnsupportedResolution, "unsupported_resolution", "the camera does not offer this resolution" },
    { Error::CameraBusy, "camera_busy", "the camera gives no picture; another program may be using it" },
    { Error::CaptureFailed, "capture_failed", "the capture failed, no picture was saved" },
    { Error::NoSuchCapture, "no_such_capture", "no such capture in the series" },
    { Error::FileMissing, "file_missing", "the capture's file is no longer there" },
    { Error::TrashFailed, "trash_failed", "the file could not be moved to the trash" },
    { Error::EmptySeries, "empty_series", "there is nothing to export" },
    { Error::PdfFailed, "pdf_failed", "the PDF could not be made" },
    { Error::Cancelled, "cancelled", "cancelled" },
};

// Null when the code has no row; errorName and errorText each put their own fallback in its place.
const Entry* find(Error error)
{
    for (const Entry& e : kTable) {
        if (e.error == error)
            return &e;
    }
    return nullptr;
}

} // namespace

const char* errorName(Error error)
{
    const Entry* e = find(error);
    return e ? e->name : "unknown";
}

// errorReply uses this when its caller passes an empty message.
const char* errorText(Error error)
{
    const Entry* e = find(error);
    return e ? e->text : "";
}

std::vector<Error> allErrors()
{
    std::vector<Error> all;
    for (const Entry& e : kTable)
        all.push_back(e.error);
    return all;
}

} // namespace protocol
