#ifndef CAMERACONTROLSPANEL_H
#define CAMERACONTROLSPANEL_H

#include "lenselextra.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <vector>

class LenselExtras;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

// The settings window's rows for the selected camera's picture: focus (auto-focus or a
// fixed position for the desk's height), exposure (automatic or a fixed time under a
// lamp), white balance (automatic or a colour temperature) and the mains frequency
// against the lamps' flicker, and "恢复默认". Only the rows the camera offers are shown,
// none at all without the SDK's addition for them (the maker's library). A change is
// applied to the camera at once; a save keeps the values for the camera (by its
// identity), a close without saving gives the camera back what it had.
class CameraControlsPanel : public QWidget
{
    Q_OBJECT

public:
    CameraControlsPanel(const LenselExtras& extras, QWidget* parent = nullptr);

    // The rows of this camera's controls; none for -1 or a camera without any.
    void showCamera(int device, const QString& identity);
    int device() const { return m_device; }
    bool hasRows() const { return !m_controls.empty(); }

    // Keeps the values the user set for the camera in the settings file.
    void keep();
    // The camera's controls back to what they were when it was shown.
    void revert();
    // Every control to the camera's own default ("恢复默认").
    void restoreDefaults();

    // The controls as read last, for tests.
    const std::vector<CamControl>& controls() const { return m_controls; }
    QCheckBox* automatic(int id) const { return m_automatic.value(id); }
    QSlider* slider(int id) const { return m_sliders.value(id); }
    QComboBox* mains() const { return m_mains; }
    QPushButton* defaults() const { return m_defaults; }

signals:
    // Rows came or went: the window fits its height again.
    void rowsChanged();

private:
    const CamControl* find(int id) const;
    void clear();
    void build();
    void addRow(const QString& name, int autoId, int manualId, const QString& unit);
    void addMainsRow();
    // Applies a value, then reads the camera's answer back (an automatic sets others).
    void apply(int id, qint64 value);
    void refresh();

    const LenselExtras& m_extras;
    int m_device = -1;
    QString m_identity;
    std::vector<CamControl> m_controls;
    std::vector<CamControl> m_atShow;
    QVBoxLayout* m_column = nullptr;
    QMap<int, QCheckBox*> m_automatic;
    QMap<int, QSlider*> m_sliders;
    QMap<int, QLabel*> m_values;
    QMap<int, QString> m_units;
    QComboBox* m_mains = nullptr;
    QPushButton* m_defaults = nullptr;
    bool m_filling = false; // while the rows show what was read, no change is applied
};

#endif // CAMERACONTROLSPANEL_H
