#ifndef UPLOADSENDER_H
#define UPLOADSENDER_H

#include "nopollapi.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>

// Sends the files of the uploads to the page, one text message per file, in order,
// without ever making the GUI thread wait for the network: each file is read, encoded
// and handed to the layer only while the connection has room for it, and the rest
// follows as earlier messages go out (resume()). A connection that ends drops what is
// left. GUI thread only.
class UploadSender
{
public:
    UploadSender() = default;
    ~UploadSender();
    UploadSender(const UploadSender&) = delete;
    UploadSender& operator=(const UploadSender&) = delete;

    // Queues one upload's files behind any still unsent, for client (whose reference
    // this takes over; null: nothing is sent).
    void add(noPollConn* client, const QByteArray& header, const QStringList& paths);
    // Sends what the connection has room for now.
    void resume();
    int unsent() const { return int(m_items.size()); }

    // Unsent bytes below which the next file is handed over; a connection without any
    // always takes the next one, whatever its size.
    static constexpr long kAheadBytes = 64L << 20;

private:
    struct Item
    {
        QByteArray header;
        QString path;
    };
    void drop(const char* why);

    noPollConn* m_conn = nullptr; // our reference
    std::deque<Item> m_items;
};

#endif // UPLOADSENDER_H
