/* The cameras file, one setting a line:
 *   camera video0                      starts a camera and names its node
 *   card Folium Desk Visualiser        its card name (QUERYCAP)
 *   bus usb-0000:00:14.0-1             its bus (QUERYCAP)
 *   metadata video1                    its metadata node
 *   button event7                      its capture button's input node, /dev/input/event7
 *   format MJPG 3264x2448@15/5* 1920x1080@30/15 640x480@30
 *                                      a format, its sizes in the device's order, each with its
 *                                      rates (frames a second; '*' marks the default)
 *   denied | busy                      open refused for lack of permission; held by another program
 *   controls focus exposure whitebalance powerline
 *                                      the picture controls it has (uvcctrls.c)
 *   nobandwidth YUYV 1920x1080         STREAMON fails with ENOSPC in that format at that size
 *                                      and larger (the USB bus has no room for the stream)
 * Blank lines and lines from '#' are ignored. */
#include "uvcshim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* trim(char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r'))
        s[--n] = '\0';
    return s;
}

static void copy(char* out, size_t size, const char* in)
{
    snprintf(out, size, "%s", in);
}

/* "1920x1080@30/15*": frames a second, '*' after the one S_FMT sets (else the first);
 * a rate may have decimals ("0.67"). */
static int read_size(char* word, struct uvc_size* s)
{
    char* at = strchr(word, '@');
    if (!at || sscanf(word, "%ux%u", &s->width, &s->height) != 2 || s->width == 0 || s->height == 0)
        return -1;
    s->nrates = 0;
    s->default_rate = 0;
    char* save = NULL;
    for (char* rate = strtok_r(at + 1, "/", &save); rate && s->nrates < UVC_MAX_RATES;
         rate = strtok_r(NULL, "/", &save)) {
        char* end = NULL;
        const double fps = strtod(rate, &end);
        if (!(fps >= 0.1 && fps <= 240) || (*end && strcmp(end, "*") != 0))
            return -1;
        if (*end == '*')
            s->default_rate = s->nrates;
        /* The interval as a fraction of hundredths: 0.67 fps is 100/67 s. */
        s->num[s->nrates] = 100;
        s->den[s->nrates] = (unsigned)(fps * 100 + 0.5);
        ++s->nrates;
    }
    return s->nrates > 0 ? 0 : -1;
}

static int read_format(char* rest, struct uvc_format* f)
{
    char* save = NULL;
    const char* name = strtok_r(rest, " \t", &save);
    if (!name || strlen(name) != 4)
        return -1;
    f->fourcc = (uint32_t)name[0] | (uint32_t)name[1] << 8 | (uint32_t)name[2] << 16 | (uint32_t)name[3] << 24;
    f->nsizes = 0;
    for (char* word = strtok_r(NULL, " \t", &save); word; word = strtok_r(NULL, " \t", &save)) {
        if (f->nsizes == UVC_MAX_SIZES || read_size(word, &f->sizes[f->nsizes]) != 0)
            return -1;
        ++f->nsizes;
    }
    return f->nsizes > 0 ? 0 : -1;
}

int uvc_read_config(const char* path, struct uvc_camera* cameras, int max)
{
    FILE* in = fopen(path, "re");
    if (!in) {
        fprintf(stderr, "uvcshim: cannot read %s\n", path);
        return -1;
    }
    int count = 0, line_no = 0, bad = 0;
    struct uvc_camera* c = NULL;
    char line[1024];
    while (!bad && fgets(line, sizeof line, in)) {
        ++line_no;
        char* text = trim(line);
        if (*text == '\0' || *text == '#')
            continue;
        char* value = text;
        while (*value && *value != ' ' && *value != '\t')
            ++value;
        if (*value)
            *value++ = '\0';
        value = trim(value);
        if (strcmp(text, "camera") == 0) {
            if (count == max || !*value) {
                bad = 1;
                break;
            }
            c = &cameras[count++];
            memset(c, 0, sizeof *c);
            c->memfd = -1;
            uvc_controls_init(c, NULL);
            copy(c->node, sizeof c->node, value);
            copy(c->card, sizeof c->card, "UVC Camera");
            copy(c->bus, sizeof c->bus, "usb-0000:00:14.0-1");
        } else if (!c) {
            bad = 1;
        } else if (strcmp(text, "card") == 0) {
            copy(c->card, sizeof c->card, value);
        } else if (strcmp(text, "bus") == 0) {
            copy(c->bus, sizeof c->bus, value);
        } else if (strcmp(text, "metadata") == 0) {
            copy(c->meta, sizeof c->meta, value);
        } else if (strcmp(text, "button") == 0) {
            copy(c->button, sizeof c->button, value);
        } else if (strcmp(text, "format") == 0) {
            bad = c->nformats == UVC_MAX_FORMATS || read_format(value, &c->formats[c->nformats]) != 0;
            if (!bad)
                ++c->nformats;
        } else if (strcmp(text, "denied") == 0) {
            c->denied = 1;
        } else if (strcmp(text, "busy") == 0) {
            c->busy = 1;
        } else if (strcmp(text, "controls") == 0) {
            uvc_controls_init(c, value);
        } else if (strcmp(text, "nobandwidth") == 0) {
            char name[5] = "";
            bad = sscanf(value, "%4s %ux%u", name, &c->bandwidth_width, &c->bandwidth_height) != 3 || strlen(name) != 4;
            c->bandwidth_fourcc
                = (uint32_t)name[0] | (uint32_t)name[1] << 8 | (uint32_t)name[2] << 16 | (uint32_t)name[3] << 24;
        } else {
            bad = 1;
        }
    }
    fclose(in);
    for (int i = 0; !bad && i < count; ++i)
        bad = cameras[i].nformats == 0;
    if (bad) {
        fprintf(stderr, "uvcshim: %s: line %d is not understood (or a camera has no format)\n", path, line_no);
        return -1;
    }
    return count;
}
