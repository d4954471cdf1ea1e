#ifndef NOPOLLMESSAGE_H
#define NOPOLLMESSAGE_H

#include "nopollapi.h"

#include <string>
#include <utility>

namespace nopoll {

// One received WebSocket message, text or binary.
class Message
{
public:
    Message(std::string payload, bool binary)
        : m_payload(std::move(payload))
        , m_binary(binary)
    {
    }

    // Zero-terminated; may contain further zero bytes.
    const unsigned char* payload() const { return reinterpret_cast<const unsigned char*>(m_payload.c_str()); }
    int size() const { return int(m_payload.size()); }
    bool isBinary() const { return m_binary; }

private:
    std::string m_payload;
    bool m_binary;
};

} // namespace nopoll

#endif // NOPOLLMESSAGE_H
