/*
 * Holds the table of commands a page may send and checks a request's fields against it. Small
 * helpers build the field and command entries, the table is assembled from them once on first use,
 * and lookups hand out pointers into it. Checking walks the JSON object and the field list,
 * recurses into nested objects and stops at the first fault, whose text names the field by its
 * dotted path. The command has to be looked up first, since its entry decides which fields are
 * known.
 */
#include "commandtable.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace protocol {

namespace {

using Kind = Field::Kind;

// Both bounds are inclusive. A max above kMaxId has no effect, because checkValue refuses larger
// numbers before it looks at the bounds.
Field integer(std::string name, std::int64_t min, std::int64_t max, bool required = false)
{
    Field f;
    f.name = std::move(name);
    f.kind = Kind::Integer;
    f.min = min;
    f.max = max;
    f.required = required;
    return f;
}

Field oneOf(std::string name, std::vector<std::int64_t> values)
{
    // The 0 to 0 range is ignored as long as values is not empty; an empty list would fall back to
    // it and allow 0 alone.
    Field f = integer(std::move(name), 0, 0);
    f.values = std::move(values);
    return f;
}

Field boolean(std::string name)
{
    Field f;
    f.name = std::move(name);
    f.kind = Kind::Boolean;
    return f;
}

Field text(std::string name, std::int64_t maxLength)
{
    Field f;
    f.name = std::move(name);
    f.kind = Kind::Text;
    f.max = maxLength;
    return f;
}

Field choice(std::string name, std::vector<std::string> choices)
{
    Field f;
    f.name = std::move(name);
    f.kind = Kind::Choice;
    f.choices = std::move(choices);
    return f;
}

Field colour(std::string name)
{
    Field f;
    f.name = std::move(name);
    f.kind = Kind::Colour;
    return f;
}

Field ids(std::string name, bool required)
{
    Field f;
    f.name = std::move(name);
    f.kind = Kind::Ids;
    f.max = 10000;
    f.required = required;
    return f;
}

Field object(std::string name, std::vector<Field> fields)
{
    Field f;
    f.name = std::move(name);
    f.kind = Kind::Object;
    f.fields = std::move(fields);
    return f;
}

// series.get and series.pdf pass a shorter list, so "none" is a bad argument for them. The field
// is optional: when it is absent, Call::transfer answers "binary".
Field transfer(std::vector<std::string> choices = { "binary", "base64", "none" })
{
    return choice("transfer", std::move(choices));
}

Field captureId(std::string name = "capture")
{
    return integer(std::move(name), 1, kMaxId, true);
}

Command command(std::string name, std::vector<Field> fields = {})
{
    Command c;
    c.name = std::move(name);
    c.fields = std::move(fields);
    return c;
}

// The rules set here are carried out in different places: checkFields reads fields and
// needsFields, DispatcherCore::receive reads consent, and DispatcherCore::run reads windowShown
// and exclusive. A new entry also needs a handler, or run answers that the command is not
// available; cancel needs none, as receive deals with it directly.
std::vector<Command> makeCommands()
{
    const std::vector<std::string> colours = { "color", "gray", "bw" };
    std::vector<Command> all;
    all.push_back(command("hello"));
    all.push_back(command("devices"));
    all.push_back(command("settings.get"));
    Command set = command(
        "settings.set",
        {
            integer("camera", 0, 255),
            object("resolution", { integer("width", 1, 65535, true), integer("height", 1, 65535, true) }),
            choice("type", { "jpg", "bmp", "tif", "png" }),
            boolean("autoCrop"),
            oneOf("rotation", { 0, 90, 180, 270 }),
            boolean("enhance"),
            choice("color", colours),
            object("watermark", { boolean("enabled"), text("text", 200), integer("size", 8, 200), colour("color") }),
            boolean("autoCapture"),
            boolean("bookMode"),
        });
    // None of the fields above is required, so without this flag a settings.set that sets nothing
    // would pass.
    set.needsFields = true;
    all.push_back(set);
    all.push_back(command("window.open"));
    all.push_back(command("window.close"));
    Command capture = command("capture", { transfer() });
    capture.consent = true;
    capture.windowShown = true;
    capture.exclusive = "capture";
    all.push_back(capture);
    Command list = command("series.list");
    list.consent = true;
    all.push_back(list);
    Command get = command("series.get", { captureId(), transfer({ "binary", "base64" }) });
    get.consent = true;
    all.push_back(get);
    Command remove = command("series.delete", { ids("captures", true) });
    remove.consent = true;
    all.push_back(remove);
    Command move = command("series.move", { captureId(), integer("to", 0, 1000000, true) });
    move.consent = true;
    all.push_back(move);
    Command clear = command("series.clear");
    clear.consent = true;
    all.push_back(clear);
    Command pdf = command("series.pdf",
                          { ids("captures", false), boolean("ocr"), choice("color", colours), boolean("skipBlank"),
                            transfer({ "binary", "base64" }) });
    pdf.consent = true;
    // A different group from capture's, so a PDF and a capture may run side by side, but not two
    // PDFs.
    pdf.exclusive = "pdf";
    all.push_back(pdf);
    // The range starts at 0 because parseRequest accepts 0 as a request id. As the field is
    // required, DispatcherCore::cancel can read it with at() and not meet a missing key.
    all.push_back(command("cancel", { integer("request", 0, kMaxId, true) }));
    return all;
}

// Code points, not bytes: the page counts characters.
std::int64_t characters(const std::string& utf8)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is 0xC3 0xA9: 0xC3 &
    // 0xC0 is 0xC0 and counts, 0xA9 & 0xC0 is 0x80 and does not, so the result is 1.
    return std::count_if(utf8.begin(), utf8.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Goes by how the number was written: 90.0 parses as floating point and is refused, though its
// value is whole.
bool isInteger(const Json& v)
{
    return v.is_number_integer() || v.is_number_unsigned();
}

// Declared ahead because checkObject and checkValue call each other for nested objects.
std::optional<std::string> checkValue(const Field& f, const Json& v, const std::string& path);

// Unknown names are reported before missing fields and wrong values, so a misspelt required field
// is called unknown, not missing. The prefix is empty at the top level and ends in a dot inside an
// object, as in "resolution."; keys in skip are accepted unchecked.
std::optional<std::string> checkObject(const std::vector<Field>& fields, const Json& object, const std::string& prefix,
                                       const std::set<std::string>& skip, bool needsOne)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (skip.count(it.key()))
            continue;
        const bool known
            = std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.name == it.key(); });
        if (!known)
            return "unknown field " + prefix + it.key();
    }
    bool any = false;
    for (const Field& f : fields) {
        const auto it = object.find(f.name);
        if (it == object.end()) {
            if (f.required)
                return "missing field " + prefix + f.name;
            continue;
        }
        any = true;
        if (auto fault = checkValue(f, *it, prefix + f.name))
            return fault;
    }
    // For an empty watermark object the prefix "watermark." loses its dot and the text is "no
    // field given in watermark". An empty resolution does not get this far: its missing width is
    // reported first.
    if (needsOne && !any)
        return prefix.empty() ? std::string("no field given")
                              : "no field given in " + prefix.substr(0, prefix.size() - 1);
    return std::nullopt;
}

std::optional<std::string> checkValue(const Field& f, const Json& v, const std::string& path)
{
    switch (f.kind) {
    case Kind::Integer: {
        if (!isInteger(v))
            return path + " must be an integer";
        // Compared as unsigned, since a number from 2^63 up would turn negative as an int64_t. For
        // camera, 2^53 is reported here as out of range, while 256 goes on to the range test and
        // gets "camera must be from 0 to 255".
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(kMaxId))
            return path + " is out of range";
        const std::int64_t n = v.get<std::int64_t>();
        if (!f.values.empty()) {
            // A rotation of 45 gives "rotation must be one of 0, 90, 180, 270".
            if (std::find(f.values.begin(), f.values.end(), n) == f.values.end()) {
                std::string allowed;
                for (std::int64_t value : f.values)
                    allowed += (allowed.empty() ? "" : ", ") + std::to_string(value);
                return path + " must be one of " + allowed;
            }
        } else if (n < f.min || n > f.max) {
            return path + " must be from " + std::to_string(f.min) + " to " + std::to_string(f.max);
        }
        return std::nullopt;
    }
    case Kind::Boolean:
        if (!v.is_boolean())
            return path + " must be true or false";
        return std::nullopt;
    case Kind::Text:
        if (!v.is_string())
            return path + " must be a string";
        if (characters(v.get_ref<const std::string&>()) > f.max)
            return path + " is longer than " + std::to_string(f.max) + " characters";
        return std::nullopt;
    case Kind::Choice: {
        // A value that is no string falls through to the same message as a string that is not
        // listed.
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (std::find(f.choices.begin(), f.choices.end(), s) != f.choices.end())
                return std::nullopt;
        }
        std::string allowed;
        for (const std::string& c : f.choices)
            allowed += (allowed.empty() ? "\"" : ", \"") + c + "\"";
        return path + " must be one of " + allowed;
    }
    case Kind::Colour: {
        // The size test comes before the index and begin() + 1, which need a string that is not
        // empty. "#1a2B3c" passes, "#fff" does not. The cast matters because isxdigit is undefined
        // for negative char values.
        const bool ok = v.is_string() && v.get_ref<const std::string&>().size() == 7
            && v.get_ref<const std::string&>()[0] == '#'
            && std::all_of(v.get_ref<const std::string&>().begin() + 1, v.get_ref<const std::string&>().end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!ok)
            return path + " must be a colour \"#rrggbb\"";
        return std::nullopt;
    }
    case Kind::Ids: {
        // An empty list is a fault even where the field is optional, as in series.pdf; there the
        // page may leave the field out instead.
        if (!v.is_array() || v.empty())
            return path + " must be a list of capture ids";
        if (std::int64_t(v.size()) > f.max)
            return path + " has more than " + std::to_string(f.max) + " ids";
        std::set<std::int64_t> seen;
        for (const Json& id : v) {
            // The order of the tests matters: get<std::int64_t>() runs only once the element is
            // known to be an integer that fits.
            if (!isInteger(id) || (id.is_number_unsigned() && id.get<std::uint64_t>() > std::uint64_t(kMaxId))
                || id.get<std::int64_t>() < 1)
                return path + " must be a list of capture ids";
            // insert reports false for an id already in the set, so [3, 5, 3] gives "captures
            // names capture 3 twice".
            if (!seen.insert(id.get<std::int64_t>()).second)
                return path + " names capture " + std::to_string(id.get<std::int64_t>()) + " twice";
        }
        return std::nullopt;
    }
    case Kind::Object:
        if (!v.is_object())
            return path + " must be an object";
        // No key is skipped here: id and cmd are special at the top level only, and inside an
        // object they count as unknown fields.
        return checkObject(f.fields, v, path + ".", {}, true);
    }
    return std::nullopt;
}

} // namespace

const std::vector<Command>& commands()
{
    // Built at the first call, and the initialisation of a local static is thread-safe. The vector
    // does not change afterwards, so the Command pointers kept in CallState stay valid.
    static const std::vector<Command> all = makeCommands();
    return all;
}

// The match is exact and case-sensitive; null means there is no such command.
const Command* findCommand(const std::string& name)
{
    for (const Command& c : commands()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// parseRequest has already checked id and cmd, which are still in the body and would otherwise be
// reported as unknown fields.
std::optional<std::string> checkFields(const Command& command, const Json& request)
{
    return checkObject(command.fields, request, "", { "id", "cmd" }, command.needsFields);
}

} // namespace protocol
