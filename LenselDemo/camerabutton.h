#ifndef CAMERABUTTON_H
#define CAMERABUTTON_H

#include <QObject>
#include <QString>

class QSocketNotifier;

// The camera's own capture button, read from its input device (uvcvideo sends KEY_CAMERA
// there when it is pressed), whatever window has the focus. Only where the user may read
// the device: the "input" group, or the package's udev rule for the cameras' buttons.
// No thread of its own: a socket notifier on the loop of the thread that made it.
class CameraButton : public QObject
{
    Q_OBJECT

public:
    explicit CameraButton(QObject* parent = nullptr);
    ~CameraButton() override;

    // Reads this device from now on ("" reads none); false when it cannot be read.
    bool watch(const QString& path);
    QString path() const { return m_path; }
    bool watching() const { return m_fd >= 0; }

signals:
    void pressed();

private:
    void readEvents();
    void close();

    QString m_path;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

#endif // CAMERABUTTON_H
