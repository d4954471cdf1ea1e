/*
 * Sends queued files as text messages made of header, Base64 data and a closing colon. add()
 * settles which connection is served and queues the files, then resume() sends from the front
 * until the room runs out. Items are queued only while m_conn is set, so resume() needs no null
 * check.
 */
#include "uploadsender.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>

UploadSender::~UploadSender()
{
    if (m_conn)
        nopoll_conn_unref(m_conn);
}

void UploadSender::add(noPollConn* client, const QByteArray& header, const QStringList& paths)
{
    if (client != m_conn) {
        // What is left was meant for the earlier page, so it is dropped before the connection
        // changes.
        drop(client ? "another page has connected" : "no page is connected");
        if (m_conn)
            nopoll_conn_unref(m_conn);
        m_conn = client;
    } else if (client) {
        nopoll_conn_unref(client); // we hold one already
    }
    if (!m_conn)
        return; // no page: nothing is sent
    for (const QString& path : paths)
        m_items.push_back({ header, path });
    resume();
}

void UploadSender::resume()
{
    while (!m_items.empty()) {
        const long pending = nopoll_conn_pending_bytes(m_conn);
        if (pending < 0)
            return drop("the connection has ended");
        const Item& item = m_items.front();
        // Base64 turns each started group of 3 bytes into 4: 10 bytes give 12 / 3 * 4 = 16. This
        // is reckoned from the size, before anything is read.
        const long base64 = long((QFileInfo(item.path).size() + 2) / 3 * 4);
        if (pending > 0 && pending + long(item.header.size()) + base64 + 1 > kAheadBytes)
            return; // the next written message resumes us

        QFile file(item.path);
        file.open(QIODevice::ReadOnly); // a file that cannot be read gives zero bytes
        const QByteArray encoded = file.readAll().toBase64();
        file.close();
        std::string message;
        message.reserve(std::size_t(item.header.size()) + std::size_t(encoded.size()) + 1);
        message.append(item.header.constData(), std::size_t(item.header.size()))
            .append(encoded.constData(), std::size_t(encoded.size()))
            .append(1, ':');
        if (nopoll_conn_send_text(m_conn, message.data(), long(message.size())) < 0)
            return drop("the connection has ended");
        // Removed after the layer has taken the message, so drop() still counts a file whose
        // sending failed.
        m_items.pop_front();
    }
}

void UploadSender::drop(const char* why)
{
    if (!m_items.empty())
        std::fprintf(stderr, "OptikaServer: upload cut short, %d file(s) not sent: %s\n", int(m_items.size()), why);
    m_items.clear();
}
