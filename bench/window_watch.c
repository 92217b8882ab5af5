/* Tells the moment each top-level X window titled TITLE comes on screen, as the X server's event says so: it
 * listens on the root window for its children being created, mapped, unmapped and destroyed, and on each
 * child for its title changing, and prints one line "SECONDS WINDOW" (the wall-clock time, the same clock as
 * Python's time.time(), taken as the event is read from the server) when a child is mapped while titled
 * TITLE, or titled TITLE while mapped. A first line "ready" says the listening has begun.
 *
 * Usage: window-watch TITLE   (on the display named by DISPLAY)
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

enum { max_windows = 4096 };

/* What is known of each child of the root window. */
struct child {
    Window id;
    int mapped;
    int titled;
};

static struct child children[max_windows];
static int child_count;
static Atom net_wm_name, utf8_string;

static struct child* known(Window id) {
    for (int i = 0; i < child_count; ++i)
        if (children[i].id == id)
            return &children[i];
    return NULL;
}

static void forget(Window id) {
    struct child* found = known(id);
    if (found)
        *found = children[--child_count];
}

/* Whether `window`'s title is `title`: its _NET_WM_NAME (UTF-8) when it has one, else its WM_NAME. */
static int has_title(Display* display, Window window, const char* title) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* text = NULL;
    int same = 0;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &count,
                           &after, &text) == Success &&
        text && type == utf8_string) {
        same = strcmp((const char*)text, title) == 0;
        XFree(text);
        return same;
    }
    if (text)
        XFree(text);
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        same = strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}

/* A window may be gone by the time it is asked about: what is asked of it then fails, and the failure is not
 * the end of the watch (Xlib's own handler would end the program). */
static int ignore_error(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

static double now_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* A child seen for the first time: its title changes are listened to from now on, and what it is now is read
 * once (it may have been titled or mapped before the listening began). */
static struct child* adopt(Display* display, Window id, const char* title) {
    if (child_count == max_windows)
        return NULL;
    struct child* added = &children[child_count++];
    added->id = id;
    XSelectInput(display, id, PropertyChangeMask);
    XWindowAttributes attributes;
    added->mapped = XGetWindowAttributes(display, id, &attributes) && attributes.map_state != IsUnmapped;
    added->titled = has_title(display, id, title);
    return added;
}

static void tell(double at, const struct child* shown) {
    printf("%.6f 0x%lx\n", at, shown->id);
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: window-watch TITLE\n", stderr);
        return 2;
    }
    const char* title = argv[1];
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fputs("window-watch: cannot open the display\n", stderr);
        return 1;
    }
    XSetErrorHandler(ignore_error);
    net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    puts("ready");
    fflush(stdout);

    struct pollfd connection = {.fd = ConnectionNumber(display), .events = POLLIN};
    for (;;) {
        /* Events are timed as they are read from the server, before any request made on their account (those
         * that come in during such a request's round trip, as it ends). */
        if (XEventsQueued(display, QueuedAfterFlush) == 0 && poll(&connection, 1, -1) < 0)
            return 1;
        const double read_at = now_seconds();
        int queued = XEventsQueued(display, QueuedAfterReading);
        while (queued-- > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case CreateNotify:
                if (event.xcreatewindow.parent == root)
                    adopt(display, event.xcreatewindow.window, title);
                break;
            case MapNotify: {
                if (event.xmap.event != root)
                    break;
                struct child* shown = known(event.xmap.window);
                if (!shown)
                    shown = adopt(display, event.xmap.window, title);
                else
                    shown->mapped = 1;
                if (shown && shown->titled)
                    tell(read_at, shown);
                break;
            }
            case UnmapNotify:
                if (event.xunmap.event == root) {
                    struct child* hidden = known(event.xunmap.window);
                    if (hidden)
                        hidden->mapped = 0;
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.event == root)
                    forget(event.xdestroywindow.window);
                break;
            case PropertyNotify: {
                if (event.xproperty.atom != net_wm_name && event.xproperty.atom != XA_WM_NAME)
                    break;
                struct child* renamed = known(event.xproperty.window);
                if (!renamed)
                    break;
                const int was_titled = renamed->titled;
                renamed->titled = has_title(display, renamed->id, title);
                if (renamed->mapped && renamed->titled && !was_titled)
                    tell(read_at, renamed);
                break;
            }
            default:
                break;
            }
        }
    }
}
