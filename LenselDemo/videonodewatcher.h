#ifndef VIDEONODEWATCHER_H
#define VIDEONODEWATCHER_H

#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// Tells when a video device node appears in /dev: a camera plugged in, or plugged in
// again (often on another node). Qt's file system watcher (inotify) on the folder, on
// the thread that made it: no thread of its own. A node is told a moment after it
// appears, when udev has given it its permissions.
class VideoNodeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit VideoNodeWatcher(QObject* parent = nullptr, QString folder = QStringLiteral("/dev"));

    void start();
    void stop();
    bool watching() const { return m_watcher != nullptr; }

    // How long after a node appears it is told.
    static constexpr int settleMs = 300;

signals:
    void appeared();

private:
    QSet<QString> present() const;
    void look();

    const QString m_folder;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr;
    QSet<QString> m_nodes;
};

#endif // VIDEONODEWATCHER_H
