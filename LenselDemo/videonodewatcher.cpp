/*
 * Compares successive listings of the folder. start() takes the first as its baseline, and look()
 * runs on each directoryChanged, replaces the baseline and starts the single-shot timer when a
 * name is new. The timer's timeout is the appeared() signal itself, so a stop() within the wait
 * also cancels the news.
 */
#include "videonodewatcher.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QTimer>

VideoNodeWatcher::VideoNodeWatcher(QObject* parent, QString folder)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMs);
    connect(m_settle, &QTimer::timeout, this, &VideoNodeWatcher::appeared);
}

QSet<QString> VideoNodeWatcher::present() const
{
    static const QRegularExpression video(QStringLiteral("^video[0-9]+$"));
    QSet<QString> nodes;
    for (const QString& name : QDir(m_folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (video.match(name).hasMatch())
            nodes.insert(name);
    }
    return nodes;
}

void VideoNodeWatcher::start()
{
    if (m_watcher)
        return;
    m_nodes = present();
    m_watcher = new QFileSystemWatcher(QStringList { m_folder }, this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &VideoNodeWatcher::look);
}

void VideoNodeWatcher::stop()
{
    delete m_watcher;
    m_watcher = nullptr;
    m_settle->stop();
}

void VideoNodeWatcher::look()
{
    // /dev changes for many reasons; only a video node that was not there counts.
    const QSet<QString> now = present();
    bool added = false;
    for (const QString& node : now)
        added = added || !m_nodes.contains(node);
    // Replaced even when nothing was added, so that video0 unplugged and plugged in again counts
    // as new.
    m_nodes = now;
    // A restart pushes the timeout back: nodes at 0 ms and 200 ms give one appeared() at about 500
    // ms.
    if (added)
        m_settle->start();
}
