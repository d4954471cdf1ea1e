/*
 * Shows the controls a camera reports as rows of check boxes, sliders and a list, and applies
 * changes to the camera at once. showCamera() reads the controls and builds the rows; a user's
 * change goes through apply() to the camera, and refresh() then reads everything back into the
 * widgets. A snapshot taken when the camera is shown, and again by keep(), is what revert()
 * returns to. So keep() decides only what is stored, not what the camera does now. While m_filling
 * is set, changes made by the code itself are not sent to the camera.
 */
#include "cameracontrolspanel.h"

#include "cameracontrolstore.h"
#include "lenselextras.h"
#include "setwindowstyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

const QColor kRowColour(249, 249, 249, 255);
const char* const kDefaultsStyle = "QPushButton{background-color:rgb(192,192,192);}"
                                   "QPushButton:hover{background-color:rgb(170,170,170);}";

QWidget* rowPanel(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(48);
    QPalette pal(row->palette());
    pal.setColor(QPalette::Window, kRowColour);
    // A plain child widget paints its palette's window colour only with this on.
    row->setAutoFillBackground(true);
    row->setPalette(pal);
    return row;
}

// 50 gives "50 Hz", a negative value the text for automatic, and 0 or any other number the text
// for off.
QString mainsText(qint64 hz)
{
    if (hz == 50 || hz == 60)
        return QString::number(hz) + " Hz";
    return QString::fromUtf8(hz < 0 ? "自动" : "关闭");
}

} // namespace

CameraControlsPanel::CameraControlsPanel(const LenselExtras& extras, QWidget* parent)
    : QWidget(parent)
    , m_extras(extras)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    hide();
}

// The pointer leads into m_controls, so it must not be used after that list is read again, as
// refresh() does.
const CamControl* CameraControlsPanel::find(int id) const
{
    for (const CamControl& c : m_controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void CameraControlsPanel::clear()
{
    // takeAt() hands the item over to the caller, and deleting the item does not delete its
    // widget, so both are deleted here.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These point to children of the rows just deleted; left in place, the next refresh() would
    // write to dead widgets.
    m_automatic.clear();
    m_sliders.clear();
    m_values.clear();
    m_units.clear();
    m_mains = nullptr;
    m_defaults = nullptr;
}

void CameraControlsPanel::showCamera(int device, const QString& identity)
{
    clear();
    m_device = device;
    m_identity = identity;
    // Without a camera, or with one that reports no controls, the list is empty: no rows are built
    // and the panel hides, but rowsChanged() is still emitted.
    m_controls = device >= 0 ? m_extras.controls(device) : std::vector<CamControl> {};
    m_atShow = m_controls;
    if (!m_controls.empty())
        build();
    setVisible(!m_controls.empty());
    emit rowsChanged();
}

void CameraControlsPanel::build()
{
    m_filling = true;
    addRow(QString::fromUtf8("对焦"), CAM_CTRL_AUTOFOCUS, CAM_CTRL_FOCUS, QString());
    addRow(QString::fromUtf8("曝光"), CAM_CTRL_AUTOEXPOSURE, CAM_CTRL_EXPOSURE, QString());
    addRow(QString::fromUtf8("白平衡"), CAM_CTRL_AUTOWHITEBALANCE, CAM_CTRL_WHITEBALANCE, QStringLiteral(" K"));
    addMainsRow();
    QWidget* row = rowPanel(this);
    auto* layout = new QHBoxLayout(row);
    m_defaults = new QPushButton(QString::fromUtf8("恢复默认"));
    m_defaults->setStyleSheet(kDefaultsStyle);
    layout->addStretch(1);
    layout->addWidget(m_defaults);
    connect(m_defaults, &QPushButton::clicked, this, &CameraControlsPanel::restoreDefaults);
    m_column->addWidget(row);
    m_filling = false;
    refresh();
}

void CameraControlsPanel::addRow(const QString& name, int autoId, int manualId, const QString& unit)
{
    const CamControl* automatic = find(autoId);
    const CamControl* manual = find(manualId);
    // One of the pair is enough for a row: the check box or the slider is simply left out.
    if (!automatic && !manual)
        return;
    QWidget* row = rowPanel(this);
    auto* layout = new QHBoxLayout(row);
    auto* label = new QLabel(name);
    label->setFixedWidth(kRowNameWidth);
    label->setStyleSheet(kRowNameStyle);
    layout->addWidget(label);
    if (automatic) {
        auto* box = new QCheckBox(QString::fromUtf8("自动"));
        m_automatic.insert(autoId, box);
        layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, autoId](bool on) { apply(autoId, on ? 1 : 0); });
    }
    if (manual) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(int(manual->minimum), int(manual->maximum));
        slider->setSingleStep(int(std::max<int64_t>(1, manual->step)));
        // A tenth of the range, but no less than one step: a range of 0 to 255 with step 1 gives
        // 25.
        slider->setPageStep(int(std::max<int64_t>(manual->step, (manual->maximum - manual->minimum) / 10)));
        auto* value = new QLabel;
        value->setMinimumWidth(56);
        value->setStyleSheet(kRowNameStyle);
        m_sliders.insert(manualId, slider);
        m_values.insert(manualId, value);
        m_units.insert(manualId, unit);
        layout->addWidget(slider, 1);
        layout->addWidget(value);
        // Only the number beside the slider follows a drag; the camera is not touched here.
        connect(slider, &QSlider::valueChanged, this, [this, manualId](int v) {
            m_values.value(manualId)->setText(QString::number(v) + m_units.value(manualId));
        });
        // Applied as the slider is let go (or stepped by key), not for every pixel dragged.
        connect(slider, &QSlider::sliderReleased, this, [this, manualId, slider] { apply(manualId, slider->value()); });
        // Qt emits this before the slider's value has changed, so a direct call would read the old
        // value; the queued one runs after the change. SliderMove is left out because
        // sliderReleased covers dragging.
        connect(slider, &QSlider::actionTriggered, this, [this, manualId, slider](int action) {
            if (action != QAbstractSlider::SliderMove)
                QMetaObject::invokeMethod(
                    this, [this, manualId, slider] { apply(manualId, slider->value()); }, Qt::QueuedConnection);
        });
    }
    m_column->addWidget(row);
}

void CameraControlsPanel::addMainsRow()
{
    const CamControl* c = find(CAM_CTRL_POWERLINE);
    // With fewer than two choices there is nothing to pick, so the row is left out.
    if (!c || c->choiceCount < 2)
        return;
    QWidget* row = rowPanel(this);
    auto* layout = new QHBoxLayout(row);
    auto* label = new QLabel(QString::fromUtf8("电源频率"));
    label->setFixedWidth(kRowNameWidth);
    label->setStyleSheet(kRowNameStyle);
    layout->addWidget(label);
    m_mains = new QComboBox;
    for (int i = 0; i < c->choiceCount; ++i)
        m_mains->addItem(mainsText(c->choices[i]), QVariant::fromValue<qint64>(c->choices[i]));
    layout->addWidget(m_mains, 1);
    // Connected after the items are added, because adding the first one already changes the
    // current index.
    connect(m_mains, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // The index is -1 when refresh() finds no entry for the camera's value.
        if (index >= 0)
            apply(CAM_CTRL_POWERLINE, m_mains->itemData(index).toLongLong());
    });
    m_column->addWidget(row);
}

void CameraControlsPanel::apply(int id, qint64 value)
{
    if (m_filling || m_device < 0)
        return;
    const CamControl* c = find(id);
    // A slider let go where it started sends nothing.
    if (!c || c->value == value)
        return;
    m_extras.setControl(m_device, id, value);
    // Reads back even if the value was not taken as asked, so the widgets show what the camera
    // reports and not what was requested.
    refresh();
}

void CameraControlsPanel::refresh()
{
    // What the camera has now: an automatic switched off leaves its manual value where the
    // automatic had it, and marks it settable.
    if (m_device >= 0)
        m_controls = m_extras.controls(m_device);
    // setChecked() and setCurrentIndex() emit the same signals as a user's change; without the
    // flag they would lead back into apply().
    m_filling = true;
    for (auto it = m_automatic.begin(); it != m_automatic.end(); ++it) {
        if (const CamControl* c = find(it.key()))
            it.value()->setChecked(c->value != 0);
    }
    for (auto it = m_sliders.begin(); it != m_sliders.end(); ++it) {
        if (const CamControl* c = find(it.key())) {
            it.value()->setValue(int(c->value));
            it.value()->setEnabled(!c->inactive);
            // Set here as well because setValue() emits nothing when the value stays the same: a
            // new slider already at 0, given 0, would keep an empty label.
            m_values.value(it.key())->setText(QString::number(c->value) + m_units.value(it.key()));
        }
    }
    if (m_mains) {
        if (const CamControl* c = find(CAM_CTRL_POWERLINE))
            m_mains->setCurrentIndex(m_mains->findData(QVariant::fromValue<qint64>(c->value)));
    }
    m_filling = false;
}

void CameraControlsPanel::keep()
{
    // Values are stored under the identity, so a camera without one keeps nothing.
    if (m_device < 0 || m_identity.isEmpty())
        return;
    m_controls = m_extras.controls(m_device);
    // Only what differs from the camera's own defaults, and no manual value that its
    // automatic sets now.
    CameraControlStore::Values values;
    for (const CamControl& c : m_controls) {
        if (c.value != c.defaultValue && !c.inactive)
            values.insert(c.id, c.value);
    }
    // Called with an empty set too, when every control is at its default.
    CameraControlStore::write(m_identity, values);
    // From here on revert() returns to the values just kept.
    m_atShow = m_controls;
}

void CameraControlsPanel::revert()
{
    if (m_device < 0)
        return;
    // The automatics last, so that a manual value they would set is given back first.
    for (const bool automatics : { false, true }) {
        for (const CamControl& c : m_atShow) {
            const bool isAuto = c.kind == CAM_CTRL_SWITCH;
            const CamControl* now = find(c.id);
            // A manual value inactive in the snapshot was being set by its automatic then, so it
            // is not written back. Controls that already have the old value are skipped.
            if (isAuto == automatics && (!now || now->value != c.value) && !(c.inactive && !automatics))
                m_extras.setControl(m_device, c.id, c.value);
        }
        // Read again after each pass, so that the second compares with what the first has changed.
        m_controls = m_extras.controls(m_device);
    }
    refresh();
}

void CameraControlsPanel::restoreDefaults()
{
    if (m_device < 0)
        return;
    // Manual values first, then the automatics that take them over.
    for (const bool automatics : { false, true }) {
        for (const CamControl& c : m_controls) {
            if ((c.kind == CAM_CTRL_SWITCH) == automatics && c.value != c.defaultValue)
                m_extras.setControl(m_device, c.id, c.defaultValue);
        }
        // Replaced only after the inner loop has ended, since that loop walks this same list.
        m_controls = m_extras.controls(m_device);
    }
    refresh();
}
