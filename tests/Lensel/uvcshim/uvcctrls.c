/* The picture controls of an emulated camera, as uvcvideo answers for a document
 * camera's (QUERYCTRL, QUERYMENU, G_CTRL, S_CTRL): automatic focus, exposure (aperture
 * priority) and white balance with their manual values, which are inactive while the
 * automatic is on, the mains frequency, and a brightness that no one asks for. A camera
 * has the groups its configuration names. Every value set is also written to
 * <node>.controls in the shim's folder ("name value" lines), for tests in other
 * processes to read. */
#include "uvcshim.h"

#include <errno.h>
#include <linux/videodev2.h>
#include <stdio.h>
#include <string.h>

struct uvc_ctrl_spec
{
    const char* group; /* the configuration's word for it */
    const char* name;
    uint32_t id, type;
    int32_t minimum, maximum, step, def;
    uint32_t menu; /* bits of the menu items it has */
    uint32_t automatic; /* the control that makes it inactive while on */
};

static const struct uvc_ctrl_spec g_specs[UVC_CONTROLS] = {
    { "brightness", "Brightness", V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128, 0, 0 },
    { "focus", "Focus, Automatic Continuous", V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, 0 },
    { "focus", "Focus (absolute)", V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 250, 5, 0, 0,
      V4L2_CID_FOCUS_AUTO },
    { "exposure", "Auto Exposure", V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 1,
      V4L2_EXPOSURE_APERTURE_PRIORITY, 1u << V4L2_EXPOSURE_MANUAL | 1u << V4L2_EXPOSURE_APERTURE_PRIORITY, 0 },
    { "exposure", "Exposure Time, Absolute", V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 250, 0,
      V4L2_CID_EXPOSURE_AUTO },
    { "whitebalance", "White Balance, Automatic", V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0,
      0 },
    { "whitebalance", "White Balance Temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, 2000,
      6500, 1, 4000, 0, V4L2_CID_AUTO_WHITE_BALANCE },
    { "powerline", "Power Line Frequency", V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, 0, 2, 1,
      V4L2_CID_POWER_LINE_FREQUENCY_60HZ, 7, 0 },
};

static const char* const g_menu_names[][4] = {
    { "", "Manual Mode", "", "Aperture Priority Mode" },
    { "Disabled", "50 Hz", "60 Hz", "" },
};

void uvc_controls_init(struct uvc_camera* c, const char* groups)
{
    for (int i = 0; i < UVC_CONTROLS; ++i) {
        c->control_value[i] = g_specs[i].def;
        c->control_present[i] = i == 0 || (groups && strstr(groups, g_specs[i].group) != NULL);
    }
}

static int find(const struct uvc_camera* c, uint32_t id)
{
    for (int i = 0; i < UVC_CONTROLS; ++i) {
        if (g_specs[i].id == id && c->control_present[i])
            return i;
    }
    return -1;
}

static int inactive(const struct uvc_camera* c, int i)
{
    const int a = g_specs[i].automatic ? find(c, g_specs[i].automatic) : -1;
    if (a < 0)
        return 0;
    return g_specs[a].id == V4L2_CID_EXPOSURE_AUTO ? c->control_value[a] != V4L2_EXPOSURE_MANUAL
                                                   : c->control_value[a] != 0;
}

static void save(const struct uvc_camera* c)
{
    char path[600], next[620];
    uvc_control_path(c, "controls", path, sizeof path);
    snprintf(next, sizeof next, "%s.new", path);
    FILE* out = fopen(next, "we");
    if (!out)
        return;
    for (int i = 0; i < UVC_CONTROLS; ++i) {
        if (c->control_present[i])
            fprintf(out, "%u %d\n", g_specs[i].id, c->control_value[i]);
    }
    fclose(out);
    rename(next, path);
}

int uvc_control_request(struct uvc_camera* c, unsigned long request, void* arg)
{
    if (request == VIDIOC_QUERYCTRL) {
        struct v4l2_queryctrl* q = arg;
        const int i = find(c, q->id);
        if (i < 0)
            return -EINVAL;
        const struct uvc_ctrl_spec* s = &g_specs[i];
        memset(q, 0, sizeof *q);
        q->id = s->id;
        q->type = s->type;
        snprintf((char*)q->name, sizeof q->name, "%s", s->name);
        q->minimum = s->minimum;
        q->maximum = s->maximum;
        q->step = s->step;
        q->default_value = s->def;
        q->flags = inactive(c, i) ? V4L2_CTRL_FLAG_INACTIVE : 0;
        return 0;
    }
    if (request == VIDIOC_QUERYMENU) {
        struct v4l2_querymenu* m = arg;
        const int i = find(c, m->id);
        if (i < 0 || g_specs[i].type != V4L2_CTRL_TYPE_MENU || m->index > 3 || !(g_specs[i].menu & (1u << m->index)))
            return -EINVAL;
        const int which = g_specs[i].id == V4L2_CID_EXPOSURE_AUTO ? 0 : 1;
        snprintf((char*)m->name, sizeof m->name, "%s", g_menu_names[which][m->index]);
        return 0;
    }
    struct v4l2_control* v = arg;
    const int i = find(c, v->id);
    if (i < 0)
        return -EINVAL;
    if (request == VIDIOC_G_CTRL) {
        v->value = c->control_value[i];
        return 0;
    }
    const struct uvc_ctrl_spec* s = &g_specs[i];
    if (v->value < s->minimum || v->value > s->maximum
        || (s->type == V4L2_CTRL_TYPE_MENU && !(s->menu & (1u << v->value))))
        return -ERANGE; /* as uvcvideo for a value the camera refuses */
    c->control_value[i] = v->value;
    save(c);
    return 0;
}
