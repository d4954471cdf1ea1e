// Upload of 10 captures of 8 MP JPEG from the web-mode capture window to a
// WebSocket client on loopback, from the upload button's click to the client's last
// message; beside it its two floors, each without the bridge's work: reading the same
// files and Base64-encoding them (nothing sent), and sending the same bytes, encoded
// beforehand, over a plain loopback TCP socket to a reader. The bridge encodes on the
// GUI thread while its loop thread sends, so its floor is the larger of the two.
//
// Run: build/bench/bench_upload [--benchmark_repetitions=N] (the table is printed last)
#include "benchmain.h"
#include "cammainwindow.h"
#include "nopollapi.h"
#include "optikaserver.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr int kFiles = 10;

// A document-like 8 MP picture: paper, text-like strokes, sensor noise.
std::vector<QString> makeCaptures(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    cv::RNG rng(42);
    std::vector<QString> paths;
    for (int i = 0; i < kFiles; ++i) {
        cv::Mat image(2448, 3264, CV_8UC3, cv::Scalar(225, 230, 235));
        for (int line = 0; line < 120; ++line) {
            const int y = 120 + line * 19;
            for (int x = 150; x < 3100; x += 40 + rng.uniform(0, 30))
                cv::rectangle(image, { x, y }, { x + rng.uniform(10, 35), y + 12 }, cv::Scalar::all(40), cv::FILLED);
        }
        cv::Mat noise(image.size(), CV_8UC3);
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
        image += noise;
        const std::string path = folder + "/image_" + std::to_string(i + 1) + ".jpg";
        cv::imwrite(path, image, { cv::IMWRITE_JPEG_QUALITY, 90 });
        paths.push_back(QString::fromStdString(path));
    }
    return paths;
}

// Counts what a reader thread received, for the timing thread to wait on.
struct Arrivals
{
    std::mutex lock;
    std::condition_variable changed;
    long long count = 0;
    std::size_t bytes = 0;

    void add(std::size_t n, long long items)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            bytes += n;
            count += items;
        }
        changed.notify_all();
        // Wakes a GUI thread waiting in waitWithEvents: one queued call.
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);
    }

    void waitFor(long long wanted)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return count >= wanted; });
    }

    // On the GUI thread, which the upload needs to go on: its events run meanwhile.
    void waitWithEvents(long long wanted)
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (count >= wanted)
                    return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
};

struct Fixture
{
    std::vector<QString> paths;
    std::size_t uploadBytes = 0; // what one upload puts on the wire, headers included
    CamMainWindow* window = nullptr;
    noPollCtx* context = nullptr;
    unsigned short port = 0;
};

Fixture* g_fixture = nullptr;

void BM_BridgeUpload(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    Arrivals arrivals;
    std::thread client([&] {
        net::io_context io;
        websocket::stream<tcp::socket> ws(io);
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), f.port));
        ws.handshake("localhost", "/");
        ws.read_message_max(0); // no limit, like a page's socket
        ws.write(net::buffer(std::string("open-optikaUI")));
        arrivals.add(0, 1); // open sent
        beast::flat_buffer buffer;
        beast::error_code ec;
        while (!ec) {
            ws.read(buffer, ec);
            if (!ec)
                arrivals.add(buffer.size(), 1);
            buffer.consume(buffer.size());
        }
    });
    arrivals.waitFor(1);
    // The open reaches the window through the GUI thread's event loop.
    while (!f.window->isVisible())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    long long expected = 1;
    for (auto _ : state) {
        f.window->listViewImagePath.clear();
        for (const QString& path : f.paths)
            f.window->listViewImagePath.append(path); // as ten captures leave them
        const auto start = std::chrono::steady_clock::now();
        f.window->saveBtn->click();
        expected += kFiles;
        arrivals.waitWithEvents(expected);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        f.window->show(); // for the next round, outside the timing
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.uploadBytes));
    {
        std::lock_guard<std::mutex> guard(arrivals.lock);
        if (arrivals.bytes != std::size_t(state.iterations()) * f.uploadBytes)
            state.SkipWithError("the client did not get every byte");
    }
    // The bridge ends the connection; the client's read loop ends with it.
    noPollConn* conn = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_connLock);
        conn = g_conn;
        if (conn)
            nopoll_conn_ref(conn);
    }
    if (conn)
        nopoll_conn_close(conn); // drops the reference taken above
    client.join();
    for (;;) { // the close handler frees the one client place for the next run
        std::lock_guard<std::mutex> lock(g_connLock);
        if (!g_conn)
            break;
    }
}

// Base64 of each file, as the bridge encodes it.
std::vector<QByteArray> encodeAll(const Fixture& f)
{
    std::vector<QByteArray> encoded;
    for (const QString& path : f.paths) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        encoded.push_back(file.readAll().toBase64());
    }
    return encoded;
}

const QByteArray& messageHeader()
{
    static const QByteArray header = "open-optikaUI:" + QByteArray::number(kFiles) + ":";
    return header;
}

// One floor: reading the files and Base64-encoding them, nothing sent.
void BM_ReadAndBase64(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<QByteArray> encoded = encodeAll(f);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bytes = 0;
        for (const QByteArray& b : encoded)
            bytes += std::size_t(messageHeader().size() + b.size() + 1);
    }
    if (bytes != f.uploadBytes)
        state.SkipWithError("the messages are not the upload's size");
    state.SetBytesProcessed(state.iterations() * int64_t(f.uploadBytes));
}

// The other floor: the same bytes, encoded beforehand, sent over a plain loopback TCP
// socket to a reader thread, until the reader has them all.
void BM_PlainTcpSend(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    const std::vector<QByteArray> encoded = encodeAll(f);
    net::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    Arrivals arrivals;
    std::thread reader([&] {
        net::io_context readerIo;
        tcp::socket socket(readerIo);
        socket.connect(acceptor.local_endpoint());
        std::vector<char> buffer(1 << 20);
        beast::error_code ec;
        while (!ec) {
            const std::size_t n = socket.read_some(net::buffer(buffer), ec);
            if (n)
                arrivals.add(n, 0);
        }
    });
    tcp::socket sender = acceptor.accept();

    std::size_t expectedBytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QByteArray& b : encoded) {
            const QByteArray& header = messageHeader();
            const std::array<net::const_buffer, 3> parts { net::buffer(header.constData(), std::size_t(header.size())),
                                                           net::buffer(b.constData(), std::size_t(b.size())),
                                                           net::buffer(":", 1) };
            expectedBytes += net::write(sender, parts);
        }
        {
            std::unique_lock<std::mutex> guard(arrivals.lock);
            arrivals.changed.wait(guard, [&] { return arrivals.bytes >= expectedBytes; });
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.uploadBytes));
    sender.close();
    reader.join();
}

} // namespace

BENCHMARK(BM_ReadAndBase64)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PlainTcpSend)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BridgeUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char** argv)
{
    int status = 0;
    if (bench::runInOwnFolder(argc, argv, &status))
        return status;
    // A slow virtual camera: the preview must not compete with the upload.
    setenv("LENSEL_CAMERAS", "Bench Camera:res=640x480,fps=1", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_LOGGING_RULES", "*.debug=false", 0); // the per-upload debug lines
    QApplication app(argc, argv);
    const std::string folder = "captures"; // in the benchmark's own folder

    Fixture fixture;
    fixture.paths = makeCaptures(folder);
    for (const QString& path : fixture.paths) {
        const std::size_t bytes = std::size_t(QFileInfo(path).size());
        fixture.uploadBytes += std::string("open-optikaUI:10:").size() + (bytes + 2) / 3 * 4 + 1;
    }
    std::printf("captures: %d files, %.1f MB of JPEG, %.1f MB on the wire per upload\n", kFiles,
                double(QFileInfo(fixture.paths[0]).size()) * kFiles / 1e6, double(fixture.uploadBytes) / 1e6);

    // The bridge with its own handlers, on a free port.
    CamMainWindow window(nullptr);
    window.ShowCommitButton(true);
    g_optikaServer.m_MainWindow = &window;
    fixture.window = &window;
    ctx = nopoll_ctx_new();
    noPollConn* listener = nopoll_listener_new(ctx, "127.0.0.1", "0");
    if (!nopoll_conn_is_ok(listener))
        return 1;
    fixture.port = static_cast<unsigned short>(std::atoi(nopoll_conn_port(listener)));
    nopoll_ctx_set_on_msg(ctx, OptikaServer::listener_on_message, nullptr);
    nopoll_ctx_set_on_open(ctx, OptikaServer::on_connection_opened, nullptr);
    std::thread loop(thread_func, ctx);
    g_fixture = &fixture;

    const int rc = bench::runBenchmarks(
        argc, argv,
        { { "BM_BridgeUpload", "max(BM_ReadAndBase64,BM_PlainTcpSend)", "upload / its floor (target <= 2)" },
          { "BM_BridgeUpload", "BM_ReadAndBase64", "upload / read + Base64" },
          { "BM_BridgeUpload", "BM_PlainTcpSend", "upload / plain TCP send" } });

    nopoll_loop_stop(ctx);
    loop.join();
    g_optikaServer.m_MainWindow = nullptr;
    return rc;
}
