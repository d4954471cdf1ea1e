#ifndef JSONSESSION_H
#define JSONSESSION_H

#include "dispatcher.h"
#include "nopollapi.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class CamMainWindow;
class CaptureSeries;

// One folium.v1 page: its requests run against the capture window and its series, and
// what happens there goes to the page as events. Lives on the GUI thread from the
// page's admission to its close; the loop thread hands it the page's text messages.
class JsonSession : public QObject, private protocol::Peer
{
    Q_OBJECT
public:
    // conn: our reference is taken here and dropped at the end. consent: whether the
    // site was allowed to take pictures already (the prompt, a remembered answer, the
    // user's own program); otherwise the person is asked at the first picture command.
    // ask: shows the site prompt and calls back with the answer.
    using Ask = std::function<void(std::function<void(bool)> answer)>;
    JsonSession(noPollConn* conn, CamMainWindow* window, const QByteArray& origin, bool consent, Ask ask);
    ~JsonSession() override;

    noPollConn* connection() const { return m_conn; }
    void receive(const QByteArray& text);
    void receiveBinary();
    // The connection wrote a message: what waits for room goes on.
    void flush();

    // Unsent bytes below which the next message is handed to the layer (a connection
    // without any takes the next, whatever its size); and what this session may hold
    // besides one message of any size before it ends a page that reads nothing.
    static constexpr long kAheadBytes = 64L << 20;
    static constexpr std::size_t kMaxHeldBytes = std::size_t(256) << 20;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sendText(std::string text) override;
    void sendBinary(std::string bytes) override;
    void hold(std::string bytes, bool binary);
    void install();
    void installSeries();
    void watchWindow();
    void replyWithFile(protocol::Call& call, const CaptureSeries& series, int row, protocol::Json fields);
    void cameraEvent(const char* state, int device);

    // A message, or a file's header with its bytes, that waits for the connection's room.
    struct Outgoing
    {
        std::string text;
        std::string binary;
        bool hasText = false;
        bool hasBinary = false;
        std::size_t size() const { return text.size() + binary.size(); }
    };

    noPollConn* m_conn;
    QPointer<CamMainWindow> m_window;
    QByteArray m_origin;
    protocol::Dispatcher m_dispatcher;
    std::deque<Outgoing> m_out;
    std::size_t m_outBytes = 0;
    const char* m_hiddenBy = "user"; // who hides the window next
    const char* m_shownBy = "user";
};

#endif // JSONSESSION_H
