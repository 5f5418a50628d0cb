// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program and reports how long it took until a top-level window with the given caption
// was mapped on the X display, and how many shared objects the program had mapped by then.
// The display's events are waited for (no polling), so the program starting has the processors
// to itself and the time is read to the event, not to the next look.
//
//   window_shown CAPTION PROGRAM [ARGS...]
//
// Prints "MILLISECONDS SHARED_OBJECTS" (to 0.1 ms) and ends the program; exits 1 if it ended before showing the window.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// The window's caption: _NET_WM_NAME (UTF-8) where set, else WM_NAME.
std::string Caption(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netName, xcb_atom_t utf8) {
    const std::pair<xcb_atom_t, xcb_atom_t> names[] = {{netName, utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_ANY}};
    for (auto [property, type] : names) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
        std::string text;
        if (r && xcb_get_property_value_length(r) > 0) {
            text.assign(static_cast<const char*>(xcb_get_property_value(r)),
                        static_cast<size_t>(xcb_get_property_value_length(r)));
        }
        std::free(r);
        if (!text.empty()) return text;
    }
    return {};
}

int SharedObjects(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        // Files named like libx.so or libx.so.1.2, as the loader maps them.
        const std::string path = line.substr(slash);
        const size_t so = path.rfind(".so");
        if (so != std::string::npos &&
            path.find_first_not_of(".0123456789", so + 3) == std::string::npos) {
            files.insert(path);
        }
    }
    return static_cast<int>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_shown CAPTION PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string caption = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_shown: no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &rootMask));
    const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(2, 1);  // our standard output carries the figures alone
        execvp(argv[2], argv + 2);
        std::perror("window_shown: exec");
        _exit(127);
    }
    std::set<xcb_window_t> mapped;
    std::set<xcb_window_t> watched;
    bool shown = false;
    auto matches = [&](xcb_window_t w) {
        return Caption(c, w, netName, utf8).find(caption) != std::string::npos;
    };
    const int fd = xcb_get_file_descriptor(c);
    while (!shown) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c)) break;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "window_shown: %s ended before showing its window\n", argv[2]);
                return 1;
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        switch (e->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                // The caption may be set after the window is mapped: follow its properties.
                const auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, ev->window, XCB_CW_EVENT_MASK, &mask);
                watched.insert(ev->window);
                xcb_flush(c);
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
                mapped.insert(ev->window);
                if (matches(ev->window)) shown = true;
                break;
            }
            case XCB_UNMAP_NOTIFY:
                mapped.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window);
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if ((ev->atom == netName || ev->atom == XCB_ATOM_WM_NAME) && mapped.count(ev->window) &&
                    matches(ev->window)) {
                    shown = true;
                }
                break;
            }
            default:
                break;
        }
        std::free(e);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!shown) {
        std::fprintf(stderr, "window_shown: the display went away\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    const int objects = SharedObjects(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    std::printf("%.1f %d\n", std::chrono::duration<double, std::milli>(now - start).count(), objects);
    return 0;
}
