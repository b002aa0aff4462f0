/* tray-startup probe: starts a tray application and reports when its icon is shown.
 *
 *   tray-startup-probe TIMEOUT_MS APP [ARG...]
 *
 * Needs DISPLAY with a system tray running (the owner of _NET_SYSTEM_TRAY_S0).
 * Before starting APP it listens to the creation of top-level windows; a window of
 * APP's process (_NET_WM_PID) that the tray has reparented into itself counts as
 * "embedded" once it is viewable, and as "painted" once its pixels are no longer a
 * single colour (the tray's background before the application has drawn the icon).
 * Both times are measured from just before fork(), with CLOCK_MONOTONIC.
 *
 * The application's standard output and error go to the probe's standard error.
 * Prints one line, then closes its X connection and waits for APP to end (the
 * caller ends it with a signal):
 *   pid=N embedded_ms=F painted_ms=F window=0xW class=NAME
 *   exit=STATUS
 * Exit status 2 when the icon is not shown within TIMEOUT_MS (APP is then killed).
 *
 * Built by bench/tray-startup.py:  cc -O2 -o tray-startup-probe tray-startup.c $(pkg-config --cflags --libs xcb)
 */
#define _GNU_SOURCE
#include <xcb/xcb.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_CANDIDATES 64

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1.0e6;
}

static xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

/* The window's _NET_WM_PID, or 0 when it has none (yet). */
static uint32_t window_pid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t net_wm_pid)
{
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1), NULL);
    uint32_t pid = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        pid = *(const uint32_t*)xcb_get_property_value(reply);
    }
    free(reply);
    return pid;
}

static void window_class(xcb_connection_t* c, xcb_window_t w, char* out, size_t size)
{
    out[0] = '\0';
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), NULL);
    if (reply && reply->format == 8) {
        int length = xcb_get_property_value_length(reply);
        const char* value = xcb_get_property_value(reply);
        /* "instance\0class\0": print the instance name */
        int n = (int)strnlen(value, (size_t)length);
        snprintf(out, size, "%.*s", n, value);
    }
    free(reply);
    if (out[0] == '\0') {
        snprintf(out, size, "-");
    }
}

/* Viewable and no longer a child of the root window: the tray has embedded it. */
static int embedded_and_viewable(xcb_connection_t* c, xcb_window_t w, xcb_window_t root)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), NULL);
    if (!tree) {
        return 0;
    }
    const int reparented = tree->parent != root && tree->parent != XCB_WINDOW_NONE;
    free(tree);
    if (!reparented) {
        return 0;
    }
    xcb_get_window_attributes_reply_t* attributes
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), NULL);
    const int viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return viewable;
}

/* More than one colour in the window's pixels: something has been drawn. */
static int painted(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), NULL);
    if (!geometry) {
        return 0;
    }
    const uint16_t width = geometry->width, height = geometry->height;
    free(geometry);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, 0xffffffffu), NULL);
    if (!image) {
        return 0;
    }
    int result = 0;
    const int length = xcb_get_image_data_length(image);
    const uint8_t* data = xcb_get_image_data(image);
    if (image->depth >= 24 && length >= 8) {
        const uint32_t* pixels = (const uint32_t*)data;
        const uint32_t mask = image->depth == 32 ? 0xffffffffu : 0x00ffffffu;
        for (int i = 1; i < length / 4; ++i) {
            if ((pixels[i] & mask) != (pixels[0] & mask)) {
                result = 1;
                break;
            }
        }
    } else {
        for (int i = 1; i < length; ++i) {
            if (data[i] != data[0]) {
                result = 1;
                break;
            }
        }
    }
    free(image);
    return result;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s TIMEOUT_MS APP [ARG...]\n", argv[0]);
        return 64;
    }
    const double timeout = atof(argv[1]);

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "tray-startup-probe: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t tray_selection = intern(c, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t net_wm_pid = intern(c, "_NET_WM_PID");
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, tray_selection), NULL);
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        fprintf(stderr, "tray-startup-probe: no system tray (_NET_SYSTEM_TRAY_S0 has no owner)\n");
        return 1;
    }
    free(owner);

    const uint32_t root_mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t selected = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &root_mask);
    xcb_generic_error_t* error = xcb_request_check(c, selected);
    if (error) {
        fprintf(stderr, "tray-startup-probe: cannot listen to the root window\n");
        free(error);
        return 1;
    }

    const double start = now_ms();
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 1;
    }
    if (child == 0) {
        close(xcb_get_file_descriptor(c));
        dup2(STDERR_FILENO, STDOUT_FILENO); /* our standard output carries the results alone */
        execvp(argv[2], argv + 2);
        perror("execvp");
        _exit(127);
    }

    xcb_window_t candidates[MAX_CANDIDATES];
    int candidate_count = 0;
    xcb_window_t icon = XCB_WINDOW_NONE;
    double embedded_at = -1.0, painted_at = -1.0;
    struct pollfd fd = { .fd = xcb_get_file_descriptor(c), .events = POLLIN };

    while (painted_at < 0) {
        const double elapsed = now_ms() - start;
        if (elapsed > timeout) {
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "tray-startup-probe: the application ended before its icon was shown\n");
            printf("exit=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            return 2;
        }
        /* Wait for X events; once embedded, look at the pixels every millisecond. */
        const int wait = icon != XCB_WINDOW_NONE ? 1 : 20;
        if (poll(&fd, 1, wait) < 0 && errno != EINTR) {
            perror("poll");
            break;
        }
        int changed = 0;
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c)) != NULL) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const xcb_create_notify_event_t* created = (const xcb_create_notify_event_t*)event;
                if (created->parent == root && candidate_count < MAX_CANDIDATES) {
                    const xcb_window_t w = created->window;
                    candidates[candidate_count++] = w;
                    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
                }
                changed = 1;
            } else if (type == XCB_REPARENT_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_PROPERTY_NOTIFY) {
                changed = 1;
            }
            free(event);
        }
        if (xcb_connection_has_error(c)) {
            fprintf(stderr, "tray-startup-probe: lost the display\n");
            break;
        }
        if (icon == XCB_WINDOW_NONE && changed) {
            for (int i = 0; i < candidate_count && icon == XCB_WINDOW_NONE; ++i) {
                const xcb_window_t w = candidates[i];
                if (embedded_and_viewable(c, w, root) && window_pid(c, w, net_wm_pid) == (uint32_t)child) {
                    icon = w;
                    embedded_at = now_ms() - start;
                }
            }
        }
        if (icon != XCB_WINDOW_NONE && painted(c, icon)) {
            painted_at = now_ms() - start;
        }
    }

    if (painted_at < 0) {
        fprintf(stderr, "tray-startup-probe: no icon shown within %.0f ms (embedded: %s)\n", timeout,
            icon != XCB_WINDOW_NONE ? "yes" : "no");
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
        return 2;
    }
    char name[128];
    window_class(c, icon, name, sizeof name);
    printf("pid=%d embedded_ms=%.1f painted_ms=%.1f window=0x%x class=%s\n", (int)child, embedded_at, painted_at,
        (unsigned)icon, name);
    fflush(stdout);
    xcb_disconnect(c);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    printf("exit=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
