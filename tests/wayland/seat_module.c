/* A seat for weston's headless backend, which has none (and SDL 2 will not start without one):
 * a keyboard and a pointer that a test drives through a FIFO named by RIPPLES_SEAT_FIFO.
 * Commands, one a line: "key down CODE", "key up CODE" (evdev key codes), "motion X Y",
 * and "close", which asks the focused window to close as a window's close button does.
 * Loaded with weston --modules=seat_module.so. */

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server.h>

/* Exported by libweston-10, but declared only in a header it does not ship. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor, const char* seat_name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
int weston_seat_init_pointer(struct weston_seat* seat);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key, enum wl_keyboard_key_state state,
                enum weston_key_state_update update_state);
void notify_motion_absolute(struct weston_seat* seat, const struct timespec* time, double x, double y);
void notify_pointer_frame(struct weston_seat* seat);

static struct weston_seat seat;
static char pending[512];
static size_t pending_length;

static void close_focused_window(void)
{
    struct weston_keyboard* keyboard = weston_seat_get_keyboard(&seat);
    if (keyboard == NULL || keyboard->focus == NULL) {
        weston_log("seat_module: no window has focus to close\n");
        return;
    }
    struct weston_desktop_surface* window = weston_surface_get_desktop_surface(keyboard->focus);
    if (window != NULL) {
        weston_desktop_surface_close(window);
    }
}

static void run_command(const char* line)
{
    struct timespec now;
    unsigned code;
    double x, y;
    weston_compositor_get_time(&now);
    if (sscanf(line, "key down %u", &code) == 1) {
        notify_key(&seat, &now, code, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
    } else if (sscanf(line, "key up %u", &code) == 1) {
        notify_key(&seat, &now, code, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
    } else if (sscanf(line, "motion %lf %lf", &x, &y) == 2) {
        notify_motion_absolute(&seat, &now, x, y);
        notify_pointer_frame(&seat);
    } else if (strcmp(line, "close") == 0) {
        close_focused_window();
    } else {
        weston_log("seat_module: unknown command \"%s\"\n", line);
    }
}

static int on_commands(int fd, uint32_t mask, void* data)
{
    (void)mask;
    (void)data;
    const ssize_t got = read(fd, pending + pending_length, sizeof pending - 1 - pending_length);
    if (got <= 0) {
        return 0;
    }
    pending_length += (size_t)got;
    pending[pending_length] = '\0';
    char* line = pending;
    char* end;
    while ((end = strchr(line, '\n')) != NULL) {
        *end = '\0';
        run_command(line);
        line = end + 1;
    }
    pending_length = strlen(line);
    memmove(pending, line, pending_length);
    if (pending_length == sizeof pending - 1) {
        pending_length = 0; /* a line longer than any command */
    }
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[])
{
    (void)argc;
    (void)argv;
    const char* path = getenv("RIPPLES_SEAT_FIFO");
    if (path == NULL) {
        weston_log("seat_module: RIPPLES_SEAT_FIFO is not set\n");
        return -1;
    }
    /* Read and write, so the FIFO never reads as closed between two writers. */
    const int fifo = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) {
        weston_log("seat_module: cannot open %s\n", path);
        return -1;
    }
    weston_seat_init(&seat, compositor, "default");
    if (weston_seat_init_keyboard(&seat, NULL) < 0 || weston_seat_init_pointer(&seat) < 0) {
        weston_log("seat_module: cannot give the seat a keyboard and a pointer\n");
        return -1;
    }
    wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), fifo, WL_EVENT_READABLE, on_commands, NULL);
    return 0;
}
