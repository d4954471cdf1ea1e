// folium.v1 through the bridge's server object and WebSocket layer, to a client on
// loopback: one capture of an 8 MP JPEG fetched as a binary message (series.get, from
// the request to the file's last byte), beside sending the same bytes over a plain
// loopback TCP socket to a reader; and a `devices` reply (request to reply), beside a
// plain TCP round trip of the same sizes.
//
// Run: build/bench/bench_json [--benchmark_repetitions=N] (the table is printed last)
#include "benchmain.h"
#include "cammainwindow.h"
#include "nopollapi.h"
#include "optikaserver.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A document-like 8 MP page at JPEG quality 90 (about 3 MB): paper, strokes, noise.
std::string makeStill(const std::string& path)
{
    cv::RNG rng(7);
    cv::Mat image(2448, 3264, CV_8UC3, cv::Scalar(228, 232, 236));
    for (int y = 100; y < 2350; y += 18) {
        for (int x = 140; x < 3120; x += 35 + rng.uniform(0, 30))
            cv::rectangle(image, { x, y }, { x + rng.uniform(8, 30), y + 11 }, cv::Scalar::all(45), cv::FILLED);
    }
    cv::Mat noise(image.size(), CV_8UC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    image += noise;
    cv::imwrite(path, image, { cv::IMWRITE_JPEG_QUALITY, 90 });
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A page on its own thread: sends each request it is given and reads until its reply
// (and the file after it) is in; the GUI thread, which the bridge needs, runs events
// meanwhile.
class Page
{
public:
    explicit Page(unsigned short port)
        : m_thread([this, port] { run(port); })
    {
    }
    ~Page()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Sends `request` and waits, running the GUI thread's events, for its reply; the
    // bytes received for it (the reply and any file).
    std::size_t call(const std::string& request)
    {
        long long wanted;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(request);
            wanted = ++m_asked;
        }
        m_changed.notify_all();
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_answered >= wanted || m_failed)
                    return m_failed ? 0 : m_lastBytes;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

private:
    void run(unsigned short port)
    {
        net::io_context io;
        websocket::stream<tcp::socket> ws(io);
        beast::error_code ec;
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
            request.set(beast::http::field::sec_websocket_protocol, "folium.v1");
        }));
        if (!ec)
            ws.handshake("localhost", "/", ec);
        ws.read_message_max(0);
        beast::flat_buffer buffer;
        buffer.reserve(8 << 20); // a page's reader holds the whole message, grown once
        while (!ec) {
            std::string request;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_changed.wait(guard, [&] { return m_quit || !m_requests.empty(); });
                if (m_quit)
                    break;
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
            ws.text(true);
            ws.write(net::buffer(request), ec);
            std::size_t bytes = 0;
            bool done = false;
            while (!ec && !done) {
                ws.read(buffer, ec);
                if (ec)
                    break;
                bytes += buffer.size();
                const std::string text = ws.got_text() ? beast::buffers_to_string(buffer.data()) : std::string();
                buffer.consume(buffer.size());
                if (!ws.got_text())
                    done = true; // the file after its reply
                else if (text.rfind("{\"event\"", 0) == 0)
                    continue;
                else
                    done = text.find("\"encoding\":\"binary\"") == std::string::npos; // else the file follows
            }
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_failed = bool(ec);
                m_lastBytes = bytes;
                ++m_answered;
            }
            // Wakes the GUI thread waiting in call(): one queued call.
            QMetaObject::invokeMethod(
                qApp, [] {}, Qt::QueuedConnection);
        }
        if (!ec)
            ws.close(websocket::close_code::normal, ec);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_failed = true;
        }
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_requests;
    long long m_asked = 0;
    long long m_answered = 0;
    std::size_t m_lastBytes = 0;
    bool m_failed = false;
    bool m_quit = false;
    std::thread m_thread;
};

struct Fixture
{
    std::string still; // the capture's bytes
    std::size_t devicesBytes = 0; // a devices reply's size
    unsigned short port = 0;
};

Fixture* g_fixture = nullptr;
Page* g_page = nullptr;

void BM_JsonCaptureBinary(benchmark::State& state)
{
    const Fixture& f = *g_fixture;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bytes = g_page->call(R"({"id":1,"cmd":"series.get","capture":1})");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (bytes < f.still.size())
        state.SkipWithError("the file did not arrive whole");
    state.counters["overhead_bytes"] = double(bytes) - double(f.still.size());
    state.SetBytesProcessed(state.iterations() * int64_t(f.still.size()));
}

void BM_JsonDevices(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        g_fixture->devicesBytes = g_page->call(R"({"id":2,"cmd":"devices"})");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (g_fixture->devicesBytes == 0)
        state.SkipWithError("no devices reply");
}

// The references: `request` bytes sent over a plain loopback TCP socket to a reader
// thread that answers with `reply` bytes once it has them all.
void plainRoundTrip(benchmark::State& state, std::size_t request, std::size_t reply)
{
    net::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::thread reader([&] {
        net::io_context readerIo;
        tcp::socket socket(readerIo);
        socket.connect(acceptor.local_endpoint());
        socket.set_option(tcp::no_delay(true));
        std::string in(request, '\0');
        const std::string out(reply, 'r');
        beast::error_code ec;
        while (!ec) {
            net::read(socket, net::buffer(in), ec);
            if (!ec)
                net::write(socket, net::buffer(out), ec);
        }
    });
    tcp::socket sender = acceptor.accept();
    sender.set_option(tcp::no_delay(true)); // as the bridge's own sockets
    const std::string out(request, 'q');
    std::string in(reply, '\0');
    for (auto _ : state) {
        const auto start = Clock::now();
        net::write(sender, net::buffer(out));
        net::read(sender, net::buffer(in));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    sender.close();
    reader.join();
}

// The capture's bytes one way (a one-byte answer marks their arrival).
void BM_PlainTcpFile(benchmark::State& state)
{
    plainRoundTrip(state, g_fixture->still.size(), 1);
    state.SetBytesProcessed(state.iterations() * int64_t(g_fixture->still.size()));
}

// A request of the devices command's size and an answer of its reply's.
void BM_PlainTcpDevicesSized(benchmark::State& state)
{
    plainRoundTrip(state, std::string(R"({"id":2,"cmd":"devices"})").size(),
                   std::max<std::size_t>(g_fixture->devicesBytes, 1));
}

} // namespace

BENCHMARK(BM_PlainTcpFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_JsonCaptureBinary)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_JsonDevices)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_PlainTcpDevicesSized)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1);

int main(int argc, char** argv)
{
    int status = 0;
    if (bench::runInOwnFolder(argc, argv, &status))
        return status;
    // A slow virtual camera: the preview must not compete with the transfer.
    setenv("LENSEL_CAMERAS", "Bench Camera:res=3264x2448/1600x1200/640x480,fps=1", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_LOGGING_RULES", "*.debug=false", 0);
    QApplication app(argc, argv);

    Fixture fixture;
    const std::string path = "capture_001.jpg"; // in the benchmark's own folder
    fixture.still = makeStill(path);
    std::printf("capture: 3264x2448 JPEG, %.2f MB\n", double(fixture.still.size()) / 1e6);

    // The bridge with its own handlers, on a free port; the capture in the series.
    CamMainWindow window(nullptr);
    window.ShowCommitButton(true);
    window.listViewImagePath.append(QString::fromStdString(path));
    window.addItem(QString::fromStdString(path));
    g_optikaServer.m_MainWindow = &window;
    ctx = nopoll_ctx_new();
    noPollConn* listener = nopoll_listener_new(ctx, "127.0.0.1", "0");
    if (!nopoll_conn_is_ok(listener))
        return 1;
    fixture.port = static_cast<unsigned short>(std::atoi(nopoll_conn_port(listener)));
    nopoll_ctx_set_on_msg(ctx, OptikaServer::listener_on_message, nullptr);
    nopoll_ctx_set_on_open(ctx, OptikaServer::on_connection_opened, nullptr);
    std::thread loop(thread_func, ctx);
    g_fixture = &fixture;

    int rc = 0;
    {
        Page page(fixture.port); // no Origin: the user's own program, no prompt
        g_page = &page;
        if (page.call(R"({"id":0,"cmd":"hello"})") == 0) {
            std::fprintf(stderr, "bench_json: no hello reply\n");
            rc = 1;
        } else {
            rc = bench::runBenchmarks(
                argc, argv,
                { { "BM_JsonCaptureBinary", "BM_PlainTcpFile", "binary capture / plain TCP send (target <= 1.1)" },
                  { "BM_JsonDevices", "BM_PlainTcpDevicesSized",
                    "devices reply / plain TCP round trip (target <= 5 ms)" } });
        }
        g_page = nullptr;
    }
    nopoll_loop_stop(ctx);
    loop.join();
    g_optikaServer.m_MainWindow = nullptr;
    return rc;
}
