#ifndef CAPTUREKEYS_H
#define CAPTUREKEYS_H

#include <QObject>

class QAbstractButton;
class QWidget;

// Capture without the mouse: Space and Return (or Enter), and the camera key (its own
// capture button as the desktop passes it on), press the scan button while the window
// has focus and the button is enabled; Ctrl+Return presses the upload
// button while it is shown (web mode). Held keys do not repeat.
class CaptureKeys : public QObject
{
    Q_OBJECT

public:
    CaptureKeys(QWidget* window, QAbstractButton* scan, QAbstractButton* upload);

    // The same keys while `other` has the focus (a dialog that lets the capture go on,
    // such as an export's progress); they go with it.
    void alsoIn(QWidget* other);

private:
    void bindAll(QWidget* window);
    void bind(QWidget* window, int key, QAbstractButton* button, bool onlyWhenShown);

    QAbstractButton* m_scan;
    QAbstractButton* m_upload;
};

#endif // CAPTUREKEYS_H
