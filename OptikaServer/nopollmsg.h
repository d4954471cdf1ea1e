#ifndef NOPOLLMSG_H
#define NOPOLLMSG_H

#include <string>
#include <utility>

// One received WebSocket message, text or binary.
class noPollMsg
{
public:
    explicit noPollMsg(std::string payload)
        : m_payload(std::move(payload))
    {
    }

    // Zero-terminated; may contain further zero bytes.
    const unsigned char* payload() const { return reinterpret_cast<const unsigned char*>(m_payload.c_str()); }
    int size() const { return int(m_payload.size()); }

private:
    std::string m_payload;
};

#endif // NOPOLLMSG_H
