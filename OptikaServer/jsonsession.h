#ifndef JSONSESSION_H
#define JSONSESSION_H

#include "dispatcher.h"
#include "nopollapi.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sendText(std::string text) override;
    void sendBinary(std::string bytes) override;
    void install();
    void replyWithFile(protocol::Call& call, const CaptureSeries& series, int row, const char* field);

    noPollConn* m_conn;
    QPointer<CamMainWindow> m_window;
    QByteArray m_origin;
    protocol::Dispatcher m_dispatcher;
    const char* m_hiddenBy = "user"; // who hides the window next
    const char* m_shownBy = "user";
};

#endif // JSONSESSION_H
