#ifndef PROTOCOL_COMMANDTABLE_H
#define PROTOCOL_COMMANDTABLE_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace protocol {

using Json = nlohmann::json;

// One field of a request (besides id and cmd), or of an object inside one.
struct Field
{
    enum class Kind
    {
        Integer, // within [min, max], or one of `values` when given
        Boolean,
        Text, // a string of at most `max` characters (UTF-8 code points)
        Choice, // one of `choices`
        Colour, // "#rrggbb"
        Ids, // an array of 1 to `max` distinct capture ids
        Object, // with `fields`, at least one of them
    };
    std::string name;
    Kind kind = Kind::Integer;
    bool required = false;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::vector<std::int64_t> values;
    std::vector<std::string> choices;
    std::vector<Field> fields;
};

// What a command asks of the page and of the bridge before it runs.
struct Command
{
    std::string name;
    std::vector<Field> fields;
    bool needsFields = false; // at least one field (settings.set)
    bool consent = false; // takes, reads or changes pictures: the site must be allowed
    bool windowShown = false; // only while the capture window is on screen
    std::string exclusive; // at most one of this group runs at a time ("capture", "pdf")
};

// Capture ids and request ids: positive integers that a double holds exactly.
constexpr std::int64_t kMaxId = (std::int64_t(1) << 53) - 1;

// Every command of folium.v1.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// Checks a request's fields against its command; the text of the first fault, or
// nothing when they are right. `request` is the whole object (id and cmd are skipped).
std::optional<std::string> checkFields(const Command& command, const Json& request);

} // namespace protocol

#endif // PROTOCOL_COMMANDTABLE_H
