/*
 * Serves one page's connection. Requests enter through receive() and reach, by way of
 * m_dispatcher, the handlers that install() and installSeries() register; these act on the window
 * and its capture series. Replies and events leave through sendText() and sendBinary() into the
 * queue m_out, which hold() bounds and flush() empties at the pace of the connection.
 * watchWindow() and eventFilter() turn changes of the window, the series and the cameras into
 * events. m_window may be null, so handlers test it before use.
 */
#include "jsonsession.h"

#include "cameralink.h"
#include "cameraresolutions.h"
#include "cammainwindow.h"
#include "captureseries.h"
#include "commandtable.h"
#include "imagesettings.h"
#include "lensel.h"
#include "pagesettings.h"
#include "seriespdf.h"
#include "titlebar.h"
#include "wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

using protocol::Call;
using protocol::Error;
using protocol::Json;

namespace {

// Goes by the suffix alone, in either case, without opening the file: "scan.JPG" is image/jpeg,
// and an unknown suffix is application/octet-stream.
std::string mediaType(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "jpg" || suffix == "jpeg")
        return "image/jpeg";
    if (suffix == "png")
        return "image/png";
    if (suffix == "bmp")
        return "image/bmp";
    if (suffix == "tif" || suffix == "tiff")
        return "image/tiff";
    return "application/octet-stream";
}

// Needs a valid row, but not an existing file: when the file is gone the size is 0, and the
// reader's invalid -1 x -1 is lifted to 0 x 0.
Json describe(const CaptureSeries& series, int row)
{
    const QString path = series.pathAt(row);
    const QFileInfo info(path);
    const QSize size = QImageReader(path).size(); // the header only
    return { { "id", series.idAt(row) },
             { "index", row },
             { "name", info.fileName().toStdString() },
             { "type", mediaType(path) },
             { "size", info.exists() ? info.size() : 0 },
             { "width", std::max(0, size.width()) },
             { "height", std::max(0, size.height()) } };
}

Json idList(const QVector<qint64>& ids)
{
    Json out = Json::array();
    for (qint64 id : ids)
        out.push_back(id);
    return out;
}

// Converts each item as an integer, so the list must hold numbers.
QVector<qint64> idsOf(const Json& list)
{
    QVector<qint64> out;
    for (const Json& id : list)
        out << id.get<qint64>();
    return out;
}

std::string noCapture(qint64 id)
{
    return "no capture " + std::to_string(id) + " in the series";
}

// The text recognition's language data for searchable PDFs (Chinese and English), where
// Tesseract looks for it.
bool recognitionInstalled()
{
    QStringList folders;
    const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        folders << QString::fromLocal8Bit(prefix);
    const QDir share(QStringLiteral("/usr/share/tesseract-ocr"));
    for (const QString& version : share.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << share.filePath(version + QStringLiteral("/tessdata"));
    // Both languages must lie in the same folder: chi_sim in one and eng in another does not
    // count.
    return std::any_of(folders.begin(), folders.end(), [](const QString& folder) {
        return QFile::exists(folder + QStringLiteral("/chi_sim.traineddata"))
            && QFile::exists(folder + QStringLiteral("/eng.traineddata"));
    });
}

} // namespace

JsonSession::JsonSession(noPollConn* conn, CamMainWindow* window, const QByteArray& origin, bool consent, Ask ask)
    : m_conn(conn)
    , m_window(window)
    , m_origin(origin)
    , m_dispatcher(*this)
{
    // Held for the session's whole life and given back in the destructor, so that m_conn stays
    // valid for sends in between.
    nopoll_conn_ref(m_conn);
    // Without consent the state starts as Unknown, not Refused, so the question is still open;
    // "hello" then reports "ask".
    m_dispatcher.setConsent(consent ? protocol::Dispatcher::Consent::Granted : protocol::Dispatcher::Consent::Unknown);
    m_dispatcher.setAskConsent(std::move(ask));
    // Asked afresh at each use, because the window can be shown or hidden at any time during the
    // session.
    m_dispatcher.setWindowShown([this] { return m_window && m_window->isVisible(); });
    install();
    installSeries();
    if (m_window)
        watchWindow();
}

// Leaves the window as it was without a page: no filter that points here, and a title that names
// no site.
JsonSession::~JsonSession()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->m_titleBar->setTitleContent("Web_Folium", 9);
    }
    nopoll_conn_unref(m_conn);
}

void JsonSession::watchWindow()
{
    m_window->installEventFilter(this);
    // The person always sees who may take pictures.
    const QString site = m_origin.isEmpty() ? QString::fromUtf8("本机程序") : QString::fromUtf8(m_origin);
    // The site is the connection's origin; with an empty origin the title names a local program
    // instead.
    m_window->m_titleBar->setTitleContent(QString::fromUtf8("Web_Folium · 网页 %1 已连接").arg(site), 9);
    CaptureSeries* series = m_window->series();
    // With `this` as context object, these connections end with the session, so a series or camera
    // link that lives longer does not call into it.
    connect(series, &CaptureSeries::captured, this, [this, series](qint64, int row) {
        m_dispatcher.event("captured", { { "capture", describe(*series, row) } });
    });
    connect(series, &CaptureSeries::removed, this, [this](const QVector<qint64>& ids, bool trashed) {
        m_dispatcher.event("removed", { { "captures", idList(ids) }, { "trashed", trashed } });
    });
    connect(series, &CaptureSeries::moved, this, [this](qint64 id, int from, int to) {
        m_dispatcher.event("moved", { { "capture", id }, { "from", from }, { "to", to } });
    });
    // Where the window learns what became of its camera.
    CameraLink* link = m_window->cameraLink();
    connect(link, &CameraLink::cameraGone, this, [this](int device) { cameraEvent("disconnected", device); });
    connect(link, &CameraLink::cameraBack, this, [this](int device) { cameraEvent("back", device); });
    connect(link, &CameraLink::cameraBusy, this, [this](int device) { cameraEvent("busy", device); });
}

// Reports a camera by index, with its name when the window's list has one. Device -1 is sent as
// camera 0 without a name, so a page can tell it from the real camera 0 by the missing field.
void JsonSession::cameraEvent(const char* state, int device)
{
    Json fields = { { "state", state }, { "camera", std::max(0, device) } };
    if (m_window && device >= 0 && device < m_window->listDevName.size())
        fields["name"] = m_window->listDevName[device].toStdString();
    m_dispatcher.event("camera", fields);
}

void JsonSession::sendText(std::string text)
{
    hold(std::move(text), false);
}

void JsonSession::sendBinary(std::string bytes)
{
    hold(std::move(bytes), true);
}

// Queues one message, or joins a file to the header waiting at the back, then tries to send. May
// close the connection, when too much is already waiting.
void JsonSession::hold(std::string bytes, bool binary)
{
    // Taken first, because bytes is moved from below and m_outBytes needs the length at the end.
    const std::size_t size = bytes.size();
    // A file's bytes go with the header that announces them, whatever else is held.
    const bool joins = binary && !m_out.empty() && m_out.back().hasText && !m_out.back().hasBinary;
    // What is held apart from this message and the header it joins.
    const std::size_t others = joins ? m_outBytes - m_out.back().size() : m_outBytes;
    const bool alone = joins ? m_out.size() == 1 : m_out.empty();
    // A message or header-and-file pair that stands alone passes at any size, so a file larger
    // than kMaxHeldBytes can still be sent. If 5 MiB wait ahead of an 80 MiB file, the two are
    // added and the 85 MiB are held against the limit.
    if (!alone && others + size > kMaxHeldBytes) {
        // The page reads nothing and asks on: its end, not any amount of memory held.
        std::fprintf(stderr, "OptikaServer: a folium.v1 page read nothing of %zu MiB held for it; closed\n",
                     (m_outBytes + size) >> 20);
        // Queue and byte count are reset together, so a later flush() finds nothing to send.
        m_out.clear();
        m_outBytes = 0;
        nopoll_conn_close(m_conn);
        return;
    }
    if (joins) {
        m_out.back().binary = std::move(bytes);
        m_out.back().hasBinary = true;
    } else {
        Outgoing out;
        (binary ? out.binary : out.text) = std::move(bytes);
        (binary ? out.hasBinary : out.hasText) = true;
        // A file whose header has already gone out also lands here, as an entry of its own; the
        // queue's order keeps it behind its header.
        m_out.push_back(std::move(out));
    }
    m_outBytes += size;
    flush();
}

// Hands entries to the connection from the front until enough bytes are pending there. Called
// after each new message and again when the layer has written, so whatever stays in m_out waits
// for that second call.
void JsonSession::flush()
{
    while (!m_out.empty()) {
        const long pending = nopoll_conn_pending_bytes(m_conn);
        Outgoing& next = m_out.front();
        // With nothing pending an entry goes out even if it is larger than kAheadBytes; otherwise
        // it would wait for ever.
        if (pending > 0 && pending + long(next.size()) > kAheadBytes)
            return; // the layer's written handler brings us back (OptikaServer::on_written)
        // A header and its file one after the other: nothing comes between the two.
        // The bytes move on to the layer: a file is not copied again on its way.
        const std::size_t size = next.size();
        // A negative pending count means failure, and && stops at the first refusal, so a file
        // does not follow a header that was not accepted. The moves empty the entry, which is why
        // its size is read beforehand.
        const bool sent = pending >= 0 && (!next.hasText || nopoll_conn_send_text(m_conn, std::move(next.text)) >= 0)
            && (!next.hasBinary || nopoll_conn_send_binary(m_conn, std::move(next.binary)) >= 0);
        if (!sent) {
            m_out.clear(); // the connection has ended: nothing more goes out
            m_outBytes = 0;
            return;
        }
        m_outBytes -= size;
        m_out.pop_front();
    }
}

void JsonSession::receive(const QByteArray& text)
{
    // The view points into text without a copy, so it is good for this call and not beyond it.
    m_dispatcher.receive(std::string_view(text.constData(), std::size_t(text.size())));
}

void JsonSession::receiveBinary()
{
    // The bytes themselves are not passed on; the dispatcher learns just that a binary message
    // came.
    m_dispatcher.receiveBinary();
}

// Tells the page when the window is shown or hidden, and by whom. It observes and does not
// consume: the event goes on to the window through the base class.
bool JsonSession::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        && !static_cast<QWidget*>(watched)->isMinimized()) {
        const bool shown = event->type() == QEvent::Show;
        if (!shown && m_window->m_bIsCommit)
            m_hiddenBy = "upload"; // 上传 sets the flag just before it hides the window
        // A reference to the member, so that setting it to "user" afterwards clears the label for
        // next time. After window.close the Hide event says "page"; when the person next hides the
        // window, it says "user".
        const char*& by = shown ? m_shownBy : m_hiddenBy;
        m_dispatcher.event("window", { { "state", shown ? "shown" : "hidden" }, { "by", by } });
        by = "user";
    }
    return QObject::eventFilter(watched, event);
}

// Registers the handlers for the camera, the settings and the window. A handler must answer its
// Call once on each path, by reply() or fail(), which is why the failing branches return at once.
void JsonSession::install()
{
    m_dispatcher.handle("hello", [this](Call call) {
        Json commands = Json::array();
        for (const protocol::Command& c : protocol::commands())
            commands.push_back(c.name);
        const char* consent = "ask";
        if (m_dispatcher.consent() == protocol::Dispatcher::Consent::Granted)
            consent = "granted";
        else if (m_dispatcher.consent() == protocol::Dispatcher::Consent::Refused)
            consent = "refused";
        Json capabilities = { "binary", "base64", "settings", "series", "pdf" };
        // Looked up at each "hello", so language data installed while the program runs shows at
        // the next one.
        if (recognitionInstalled())
            capabilities.push_back("ocr");
        capabilities.push_back("autoCapture");
        if (m_window && m_window->bookBtn)
            capabilities.push_back("book");
        call.reply({ { "protocol", protocol::kSubprotocol },
                     { "versions", { protocol::kSubprotocol } },
                     { "program", "OptikaServer" },
                     { "version",
                       QCoreApplication::applicationVersion().isEmpty()
                           ? std::string("1.0.0")
                           : QCoreApplication::applicationVersion().toStdString() },
                     { "capabilities", capabilities },
                     { "commands", commands },
                     { "consent", consent },
                     { "window", { { "shown", m_window && m_window->isVisible() } } },
                     { "maxMessageBytes", 65536 } });
    });

    m_dispatcher.handle("devices", [this](Call call) {
        Json devices = Json::array();
        // Stays null in the reply when no camera is live.
        Json streaming = nullptr;
        if (m_window) {
            // The window has one list of formats, so each device is given the same one.
            Json formats = Json::array();
            for (const QString& f : m_window->listFormat)
                formats.push_back(f.toStdString());
            for (int i = 0; i < m_window->listDevName.size(); ++i) {
                // Preset, so that a device whose access the call leaves unset counts as "ok".
                int64_t access = CAM_ACCESS_OK;
                Cam_GetDevAccess(i, &access);
                Json sizes = Json::array();
                // Device 0 uses the list the window already has; the others are asked for theirs.
                for (const QString& text : i == 0 ? m_window->listResolution : listCameraResolutions(i)) {
                    const QStringList wh = text.split('x');
                    // "1920x1080" splits into 1920 and 1080; a text that does not give exactly two
                    // parts is left out.
                    if (wh.size() == 2)
                        sizes.push_back({ { "width", wh[0].toInt() }, { "height", wh[1].toInt() } });
                }
                const bool live = m_window->streaming() && i == m_window->m_nCurDev;
                devices.push_back({ { "index", i },
                                    { "name", m_window->listDevName[i].toStdString() },
                                    { "access", access == CAM_ACCESS_DENIED ? "denied" : "ok" },
                                    { "formats", formats },
                                    { "resolutions", sizes },
                                    { "streaming", live } });
                if (live)
                    streaming
                        = { { "camera", i }, { "width", m_window->m_nMaxWidth }, { "height", m_window->m_nMaxHeight } };
            }
        }
        call.reply({ { "devices", devices }, { "streaming", streaming } });
    });

    m_dispatcher.handle("settings.get", [this](Call call) {
        if (!m_window)
            return call.fail(Error::NoCamera);
        call.reply({ { "settings", PageSettings::read(*m_window) } });
    });

    m_dispatcher.handle("settings.set", [this](Call call) {
        if (!m_window)
            return call.fail(Error::NoCamera);
        if (const auto fault = PageSettings::apply(*m_window, call.request()))
            return call.fail(fault->error, fault->message);
        // Read back from the window, not echoed from the request, so the page sees the settings as
        // they now stand.
        call.reply({ { "settings", PageSettings::read(*m_window) } });
    });

    // Builds the handler for either command. The inner lambda copies show, because it runs long
    // after install() has returned.
    const auto showWindow = [this](bool show) {
        return [this, show](Call call) {
            // Nothing is done, and no label set, when the window is in the wanted state already:
            // with no Show or Hide event to use it up, "page" would stick to the person's next
            // change.
            if (m_window && m_window->isVisible() != show) {
                (show ? m_shownBy : m_hiddenBy) = "page";
                if (show) {
                    m_window->show();
                    m_window->raise();
                    m_window->activateWindow();
                } else {
                    m_window->hide();
                }
            }
            // show() and hide() run eventFilter() before they return, so the "window" event is
            // queued ahead of this reply.
            call.reply({ { "window", { { "shown", m_window && m_window->isVisible() } } } });
        };
    };
    m_dispatcher.handle("window.open", showWindow(true));
    m_dispatcher.handle("window.close", showWindow(false));

    m_dispatcher.handle("capture", [this](Call call) {
        if (!m_window || m_window->listDevName.isEmpty() || !m_window->streaming())
            return call.fail(Error::NoCamera);
        // A click on a disabled button does nothing, so this is answered as Busy here and not as a
        // failed capture below.
        if (!m_window->scanBtn->isEnabled())
            return call.fail(Error::Busy, "the settings window is open");
        CaptureSeries* series = m_window->series();
        QVector<qint64> taken; // an open book in book mode: its left page, then its right
        // The ids are gathered while click() runs: the captured signal arrives inside that call,
        // and a capture made after it returns would not be seen.
        const auto watch = connect(series, &CaptureSeries::captured, this, [&taken](qint64 id, int) { taken << id; });
        m_window->scanBtn->click(); // as the scan button takes it, and as the person sees it
        // Ended before the handler returns, since the lambda writes to the local taken.
        disconnect(watch);
        Json all = Json::array();
        for (qint64 id : taken) {
            // Rows are looked up again by id, as a row may have shifted since the signal; a
            // capture no longer in the series is left out.
            if (const int row = series->rowOf(id); row >= 0)
                all.push_back(describe(*series, row));
        }
        if (all.empty())
            return call.fail(Error::CaptureFailed);
        // The reply carries the first capture's file and describes them all. For a book with pages
        // 7 and 8, the file is that of 7, and the page can fetch 8 with series.get.
        replyWithFile(call, *series, series->rowOf(all.front().at("id").get<qint64>()), { { "captures", all } });
    });
}

// Registers the handlers that read or change the capture series. Captures are named by id, which
// stays the same when rows move, and turned into a row just before use.
void JsonSession::installSeries()
{
    m_dispatcher.handle("series.list", [this](Call call) {
        Json captures = Json::array();
        // Without a window the list is empty, not an error.
        if (m_window) {
            const CaptureSeries& series = *m_window->series();
            for (int row = 0; row < series.count(); ++row)
                captures.push_back(describe(series, row));
        }
        call.reply({ { "captures", captures } });
    });

    m_dispatcher.handle("series.get", [this](Call call) {
        const qint64 id = call.request().at("capture").get<qint64>();
        // No window reads as row -1, and so as an unknown capture.
        const int row = m_window ? m_window->series()->rowOf(id) : -1;
        if (row < 0)
            return call.fail(Error::NoSuchCapture, noCapture(id));
        replyWithFile(call, *m_window->series(), row, Json::object());
    });

    m_dispatcher.handle("series.delete", [this](Call call) {
        const QVector<qint64> ids = idsOf(call.request().at("captures"));
        CaptureSeries* series = m_window ? m_window->series() : nullptr;
        for (qint64 id : ids) {
            if (!series || series->rowOf(id) < 0) // all named, or nothing is deleted
                return call.fail(Error::NoSuchCapture, noCapture(id));
        }
        const CaptureSeries::Trashed result = series->trash(ids);
        // failed holds the id of the capture that could not be moved, with 0 for none. This answer
        // names that one alone; result.removed is not part of it.
        if (result.failed != 0)
            return call.fail(Error::TrashFailed,
                             "the file of capture " + std::to_string(result.failed)
                                 + " could not be moved to the trash; it stays in the series");
        call.reply({ { "removed", idList(result.removed) } });
    });

    m_dispatcher.handle("series.move", [this](Call call) {
        const qint64 id = call.request().at("capture").get<qint64>();
        const int to = call.request().at("to").get<int>();
        CaptureSeries* series = m_window ? m_window->series() : nullptr;
        if (!series || series->rowOf(id) < 0)
            return call.fail(Error::NoSuchCapture, noCapture(id));
        // In a series of 4, to = 3 is the last place and 4 is refused.
        if (to >= series->count())
            return call.fail(Error::BadArgument,
                             "to must be below the series' length, " + std::to_string(series->count()));
        series->move(id, to);
        // The whole new order is sent, so the page need not work out how the other captures
        // shifted.
        call.reply({ { "order", idList(series->ids()) } });
    });

    m_dispatcher.handle("series.clear", [this](Call call) {
        call.reply({ { "removed", idList(m_window ? m_window->series()->clear() : QVector<qint64>()) } });
    });

    m_dispatcher.handle("series.pdf", [this](Call call) {
        const Json& request = call.request();
        const CaptureSeries* series = m_window ? m_window->series() : nullptr;
        QVector<SeriesPdf::Page> pages;
        // Named captures become pages in the order of the request, and an id given twice is listed
        // twice. Without "captures" the whole series is taken in its own order.
        if (series && request.contains("captures")) {
            for (qint64 id : idsOf(request.at("captures"))) {
                const int row = series->rowOf(id);
                if (row < 0)
                    return call.fail(Error::NoSuchCapture, noCapture(id));
                pages.push_back({ id, series->pathAt(row) });
            }
        } else if (series) {
            for (int row = 0; row < series->count(); ++row)
                pages.push_back({ series->idAt(row), series->pathAt(row) });
        }
        // Also ends the request when there is no window, since pages is then empty; the code below
        // relies on this when it uses *m_window.
        if (pages.isEmpty())
            return call.fail(Error::EmptySeries, "the series is empty");
        pdfexport::ExportRequest options;
        options.searchable = request.value("ocr", false);
        options.skipBlank = request.value("skipBlank", false);
        // The pages in the colour asked for, else in the captures' own (settings.get's).
        const std::string colour = request.value("color", PageSettings::read(*m_window).at("color").get<std::string>());
        // A name other than "gray" or "bw" means colour.
        options.colour = colour == "gray" ? imaging::ColourMode::Grey
            : colour == "bw"              ? imaging::ColourMode::BlackWhite
                                          : imaging::ColourMode::Colour;
        // One core stays free for the live picture, as for the list's own export.
        options.threads = std::max(1, pdfexport::PdfExporter::usableCores() - 1);
        // The call moves into the job, so it must not be used here afterwards. The job is a child
        // of the session, and is deleted with it if the connection ends first.
        new SeriesPdf(std::move(call), std::move(pages), options, this); // answers, then goes
    });
}

// Answers with the capture's description added to fields, and with the file's bytes when the call
// wants them. The row must be valid. The size described is taken before the file is read, so it
// can differ from the bytes sent if the file changes in between.
void JsonSession::replyWithFile(Call& call, const CaptureSeries& series, int row, Json fields)
{
    const Json capture = describe(series, row);
    fields["capture"] = capture;
    if (!call.wantsData())
        return call.reply(fields);
    QFile file(series.pathAt(row));
    if (!file.open(QIODevice::ReadOnly))
        return call.fail(Error::FileMissing,
                         "the file of capture " + std::to_string(series.idAt(row)) + " is no longer there");
    // Read straight into the buffer that travels on to the socket: no copy between.
    std::string bytes(std::size_t(std::max<qint64>(file.size(), 0)), '\0');
    // An empty buffer skips the read and counts as 0 bytes, so an empty file is sent as such; a
    // negative count is a read error.
    const qint64 got = bytes.empty() ? 0 : file.read(bytes.data(), qint64(bytes.size()));
    if (got < 0)
        return call.fail(Error::FileMissing,
                         "the file of capture " + std::to_string(series.idAt(row)) + " could not be read");
    // Cuts the buffer to what was read: if 1000 bytes were expected and 900 came, the last 100
    // zero bytes must not go out as part of the file.
    bytes.resize(std::size_t(got));
    bytes += file.readAll().toStdString(); // grown since its size was taken
    call.reply(fields,
               { capture.at("type").get<std::string>(), capture.at("name").get<std::string>(), std::move(bytes) });
}
