// Asks a window to close the way a window manager does for its close box or Alt+F4: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. A bare X server has no window manager,
// and xdotool's windowclose destroys the window instead of asking.
// Usage: close_window TITLE SECONDS [PID]. Waits up to SECONDS for a mapped top-level window
// titled TITLE, asks it to close, prints its id; exits 1 when no such window came. With PID, the
// process is held (SIGSTOP) from the moment the window is found until the request is on its
// way, so the request comes while that window is still up however fast the process is.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string Title(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name, xcb_atom_t utf8) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, name, utf8, 0, 1024), nullptr),
        &std::free);
    if (!reply)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// The first mapped child of root titled title, or XCB_WINDOW_NONE.
xcb_window_t Find(xcb_connection_t* x, xcb_window_t root, const std::string& title, xcb_atom_t name,
                  xcb_atom_t utf8) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr),
                                       &std::free);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr),
            &std::free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            Title(x, children[i], name, utf8) == title)
            return children[i];
    }
    return XCB_WINDOW_NONE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s TITLE SECONDS [PID]\n", argv[0]);
        return 2;
    }
    const pid_t held = argc == 4 ? static_cast<pid_t>(std::atoi(argv[3])) : 0;
    const std::string title = argv[1];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "cannot reach the X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const xcb_atom_t name = Atom(x, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(x, "UTF8_STRING");
    const xcb_atom_t protocols = Atom(x, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(x, "WM_DELETE_WINDOW");
    xcb_window_t window = XCB_WINDOW_NONE;
    while ((window = Find(x, root, title, name, utf8)) == XCB_WINDOW_NONE) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "no window \"%s\" came\n", title.c_str());
            xcb_disconnect(x);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (held > 0) {
        ::kill(held, SIGSTOP);
        // Found just before it went: the run is over, and the request would come after it.
        if (Find(x, root, title, name, utf8) != window) {
            ::kill(held, SIGCONT);
            std::fprintf(stderr, "the window \"%s\" went before it could be asked to close\n",
                         title.c_str());
            xcb_disconnect(x);
            return 1;
        }
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x);
    // The server has the request once a reply to a later one comes back.
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    if (held > 0)
        ::kill(held, SIGCONT);
    std::printf("%u\n", window);
    xcb_disconnect(x);
    return 0;
}
