#include "jsonsession.h"

#include "cameraresolutions.h"
#include "cammainwindow.h"
#include "captureseries.h"
#include "commandtable.h"
#include "imagesettings.h"
#include "lensel.h"
#include "titlebar.h"
#include "wire.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>

#include <cmath>

using protocol::Call;
using protocol::Error;
using protocol::Json;

namespace {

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

QVector<qint64> idsOf(const Json& list)
{
    QVector<qint64> out;
    for (const Json& id : list)
        out << id.get<qint64>();
    return out;
}

const char* typeName(int fileFormat)
{
    switch (fileFormat) {
    case 1:
        return "bmp";
    case 2:
        return "tif";
    case 3:
        return "png";
    default:
        return "jpg";
    }
}

const char* colourName(int mode)
{
    switch (mode) {
    case 1:
        return "gray";
    case 2:
        return "bw";
    default:
        return "color";
    }
}

} // namespace

JsonSession::JsonSession(noPollConn* conn, CamMainWindow* window, const QByteArray& origin, bool consent, Ask ask)
    : m_conn(conn)
    , m_window(window)
    , m_origin(origin)
    , m_dispatcher(*this)
{
    nopoll_conn_ref(m_conn);
    m_dispatcher.setConsent(consent ? protocol::Dispatcher::Consent::Granted : protocol::Dispatcher::Consent::Unknown);
    m_dispatcher.setAskConsent(std::move(ask));
    m_dispatcher.setWindowShown([this] { return m_window && m_window->isVisible(); });
    install();
    if (m_window) {
        m_window->installEventFilter(this);
        // The person always sees who may take pictures.
        const QString site = origin.isEmpty() ? QString::fromUtf8("本机程序") : QString::fromUtf8(origin);
        m_window->m_titleBar->setTitleContent(QString::fromUtf8("Web_Folium · 网页 %1 已连接").arg(site), 9);
        CaptureSeries* series = m_window->series();
        connect(series, &CaptureSeries::captured, this, [this, series](qint64, int row) {
            m_dispatcher.event("captured", { { "capture", describe(*series, row) } });
        });
        connect(series, &CaptureSeries::removed, this, [this](const QVector<qint64>& ids, bool trashed) {
            m_dispatcher.event("removed", { { "captures", idList(ids) }, { "trashed", trashed } });
        });
        connect(series, &CaptureSeries::moved, this, [this](qint64 id, int from, int to) {
            m_dispatcher.event("moved", { { "capture", id }, { "from", from }, { "to", to } });
        });
    }
}

JsonSession::~JsonSession()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->m_titleBar->setTitleContent("Web_Folium", 9);
    }
    nopoll_conn_unref(m_conn);
}

void JsonSession::sendText(std::string text)
{
    nopoll_conn_send_text(m_conn, text.data(), long(text.size()));
}

void JsonSession::sendBinary(std::string bytes)
{
    nopoll_conn_send_binary(m_conn, bytes.data(), long(bytes.size()));
}

void JsonSession::receive(const QByteArray& text)
{
    m_dispatcher.receive(std::string_view(text.constData(), std::size_t(text.size())));
}

void JsonSession::receiveBinary()
{
    m_dispatcher.receiveBinary();
}

bool JsonSession::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        && !static_cast<QWidget*>(watched)->isMinimized()) {
        const bool shown = event->type() == QEvent::Show;
        if (!shown && m_window->m_bIsCommit)
            m_hiddenBy = "upload"; // 上传 sets the flag just before it hides the window
        const char*& by = shown ? m_shownBy : m_hiddenBy;
        m_dispatcher.event("window", { { "state", shown ? "shown" : "hidden" }, { "by", by } });
        by = "user";
    }
    return QObject::eventFilter(watched, event);
}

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
        call.reply({ { "protocol", protocol::kSubprotocol },
                     { "versions", { protocol::kSubprotocol } },
                     { "program", "OptikaServer" },
                     { "version",
                       QCoreApplication::applicationVersion().isEmpty()
                           ? std::string("1.0.0")
                           : QCoreApplication::applicationVersion().toStdString() },
                     { "capabilities", { "binary", "base64", "series", "autoCapture" } },
                     { "commands", commands },
                     { "consent", consent },
                     { "window", { { "shown", m_window && m_window->isVisible() } } },
                     { "maxMessageBytes", 65536 } });
    });

    m_dispatcher.handle("devices", [this](Call call) {
        Json devices = Json::array();
        Json streaming = nullptr;
        if (m_window) {
            for (int i = 0; i < m_window->listDevName.size(); ++i) {
                int64_t access = CAM_ACCESS_OK;
                Cam_GetDevAccess(i, &access);
                Json sizes = Json::array();
                for (const QString& text : i == 0 ? m_window->listResolution : listCameraResolutions(i)) {
                    const QStringList wh = text.split('x');
                    if (wh.size() == 2)
                        sizes.push_back({ { "width", wh[0].toInt() }, { "height", wh[1].toInt() } });
                }
                Json formats = Json::array();
                for (const QString& f : m_window->listFormat)
                    formats.push_back(f.toStdString());
                const bool live = m_window->bIsConnect && i == m_window->m_nCurDev;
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
        const ImageSettings image = ImageSettings::read(m_window->m_cfg);
        QString enhance;
        m_window->m_cfg.readValue("bTextEn", enhance);
        const int rotation = ((int(std::lround(m_window->nRotate)) % 360) + 360) % 360;
        const bool camera = m_window->bIsConnect && m_window->m_nCurDev >= 0;
        const QColor c = image.waterColour;
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.red(), c.green(), c.blue());
        call.reply({ { "settings",
                       { { "camera", camera ? Json(m_window->m_nCurDev) : Json(nullptr) },
                         { "resolution",
                           camera ? Json { { "width", m_window->m_nMaxWidth }, { "height", m_window->m_nMaxHeight } }
                                  : Json(nullptr) },
                         { "type", typeName(image.fileType) },
                         { "autoCrop", m_window->m_nCropIndex % 2 != 0 },
                         { "rotation", rotation },
                         { "enhance", enhance.toInt() != 0 },
                         { "color", colourName(image.colourMode) },
                         { "watermark",
                           { { "enabled", image.water },
                             { "text", image.waterText.toStdString() },
                             { "size", image.waterFont },
                             { "color", colour } } },
                         { "autoCapture", image.autoCapture } } } });
    });

    const auto showWindow = [this](bool show) {
        return [this, show](Call call) {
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
            call.reply({ { "window", { { "shown", m_window && m_window->isVisible() } } } });
        };
    };
    m_dispatcher.handle("window.open", showWindow(true));
    m_dispatcher.handle("window.close", showWindow(false));

    m_dispatcher.handle("capture", [this](Call call) {
        if (!m_window || m_window->listDevName.isEmpty() || !m_window->bIsConnect)
            return call.fail(Error::NoCamera);
        if (!m_window->scanBtn->isEnabled())
            return call.fail(Error::Busy, "the settings window is open");
        CaptureSeries* series = m_window->series();
        qint64 taken = 0;
        const auto watch = connect(series, &CaptureSeries::captured, this, [&taken](qint64 id, int) { taken = id; });
        m_window->scanBtn->click(); // as the scan button takes it, and as the person sees it
        disconnect(watch);
        const int row = series->rowOf(taken);
        if (row < 0)
            return call.fail(Error::CaptureFailed);
        replyWithFile(call, *series, row, "capture");
    });

    m_dispatcher.handle("series.list", [this](Call call) {
        Json captures = Json::array();
        if (m_window) {
            const CaptureSeries& series = *m_window->series();
            for (int row = 0; row < series.count(); ++row)
                captures.push_back(describe(series, row));
        }
        call.reply({ { "captures", captures } });
    });

    m_dispatcher.handle("series.get", [this](Call call) {
        const qint64 id = call.request().at("capture").get<qint64>();
        const int row = m_window ? m_window->series()->rowOf(id) : -1;
        if (row < 0)
            return call.fail(Error::NoSuchCapture, "no capture " + std::to_string(id) + " in the series");
        replyWithFile(call, *m_window->series(), row, "capture");
    });

    m_dispatcher.handle("series.delete", [this](Call call) {
        const QVector<qint64> ids = idsOf(call.request().at("captures"));
        CaptureSeries* series = m_window ? m_window->series() : nullptr;
        for (qint64 id : ids) {
            if (!series || series->rowOf(id) < 0) // all named, or nothing is deleted
                return call.fail(Error::NoSuchCapture, "no capture " + std::to_string(id) + " in the series");
        }
        const CaptureSeries::Trashed result = series->trash(ids);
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
            return call.fail(Error::NoSuchCapture, "no capture " + std::to_string(id) + " in the series");
        if (to >= series->count())
            return call.fail(Error::BadArgument,
                             "to must be below the series' length, " + std::to_string(series->count()));
        series->move(id, to);
        call.reply({ { "order", idList(series->ids()) } });
    });

    m_dispatcher.handle("series.clear", [this](Call call) {
        call.reply({ { "removed", idList(m_window ? m_window->series()->clear() : QVector<qint64>()) } });
    });
}

void JsonSession::replyWithFile(Call& call, const CaptureSeries& series, int row, const char* field)
{
    const Json capture = describe(series, row);
    if (!call.wantsData())
        return call.reply({ { field, capture } });
    QFile file(series.pathAt(row));
    if (!file.open(QIODevice::ReadOnly))
        return call.fail(Error::FileMissing,
                         "the file of capture " + std::to_string(series.idAt(row)) + " is no longer there");
    const QByteArray bytes = file.readAll();
    call.reply({ { field, capture } },
               { capture.at("type").get<std::string>(), capture.at("name").get<std::string>(),
                 std::string(bytes.constData(), std::size_t(bytes.size())) });
}
