/* What the test asks of a camera while it runs, through files in the shim's folder
 * (UVCSHIM_DIR): looked at again on every frame, so a test changes the page, stalls,
 * damages or unplugs a camera by writing or removing a file. */
#include "uvcshim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

void uvc_control_path(const struct uvc_camera* c, const char* what, char* out, size_t size)
{
    const char* dir = getenv("UVCSHIM_DIR");
    snprintf(out, size, "%s/%s.%s", dir ? dir : ".", c->node, what);
}

int uvc_control_exists(const struct uvc_camera* c, const char* what)
{
    char path[600];
    uvc_control_path(c, what, path, sizeof path);
    struct stat st;
    return stat(path, &st) == 0;
}

int uvc_control_number(const struct uvc_camera* c, const char* what, int low, int high, int otherwise)
{
    char path[600];
    uvc_control_path(c, what, path, sizeof path);
    FILE* in = fopen(path, "re");
    if (!in)
        return otherwise;
    int n = 0;
    if (fscanf(in, "%d", &n) != 1)
        n = otherwise;
    fclose(in);
    return n < low ? low : n > high ? high : n;
}

int uvc_node_of(const struct uvc_camera* c, const char* name)
{
    char path[600], nodes[2][UVC_NAME] = { "", "" };
    uvc_control_path(c, "node", path, sizeof path);
    FILE* in = fopen(path, "re");
    if (!in || fscanf(in, "%63s %63s", nodes[0], nodes[1]) < 1) {
        snprintf(nodes[0], sizeof nodes[0], "%s", c->node);
        snprintf(nodes[1], sizeof nodes[1], "%s", c->meta);
    }
    if (in)
        fclose(in);
    if (strcmp(name, nodes[0]) == 0)
        return 1;
    return nodes[1][0] && strcmp(name, nodes[1]) == 0 ? 2 : 0;
}
