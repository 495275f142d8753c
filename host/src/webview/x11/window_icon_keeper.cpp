/*
 * Keeps a fixed _NET_WM_ICON value on the X top-level windows whose _NET_WM_PID and WM_CLASS class
 * match the options. start connects to the display, finds the screen's root and interns the two
 * atoms. It then subscribes to the root's substructure events before walking the existing windows
 * two levels deep, and hands every window to state::watch, which subscribes to that window and
 * runs check. check reads the window's class, pid and icon in one round of pipelined requests, and
 * writes the icon only when the window matches and its value differs. Afterwards the event loop
 * calls on_readable whenever the connection's descriptor is readable; it drains xcb's queue into
 * state::handle and drops the connection for good once xcb reports an error.
 */
#include "webview/x11/window_icon_keeper.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "base/log.hpp"

namespace sorbel::webview::x11 {
namespace {

// Lets a unique_ptr own the connection, so every early return in start, and the reset after a lost
// display, closes it.
struct disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using connection = std::unique_ptr<xcb_connection_t, disconnect>;

// Replies and events are malloc'ed by xcb.
struct release {
  void operator()(void* p) const { std::free(p); }
};
// Frees an xcb reply or event when it leaves scope, including on the early returns in check and
// children.
template <typename T>
using owned = std::unique_ptr<T, release>;

// Blocks for the server's reply; only_if_exists is 0, so the server creates the atom when it is
// missing. A failed request gives a null reply, which becomes XCB_ATOM_NONE, and start treats that
// as failure.
xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  const owned<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

// image.size serves as both width and height. An image is skipped when its size is zero or
// negative, or when rgba does not hold exactly size*size*4 bytes. Kept images are appended one
// after another in input order; a 16-pixel image adds 2 + 256 = 258 words.
std::vector<std::uint32_t> net_wm_icon(std::span<const config::icon_image> images) {
  std::vector<std::uint32_t> value;
  for (const auto& image : images) {
    // The product is taken in size_t so it cannot overflow int; a negative size wraps here, but
    // the next line rejects it before the value is used.
    const auto pixels = static_cast<std::size_t>(image.size) * static_cast<std::size_t>(image.size);
    if (image.size <= 0 || image.rgba.size() != pixels * 4) continue;
    value.push_back(static_cast<std::uint32_t>(image.size));
    value.push_back(static_cast<std::uint32_t>(image.size));
    for (std::size_t i = 0; i < pixels; ++i) {
      const auto* p = &image.rgba[i * 4];
      // Reorders RGBA bytes into one ARGB word with alpha on top: bytes {0x10, 0x20, 0x30, 0xFF}
      // become 0xFF102030.
      value.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return value;
}

// Holds everything tied to the X connection; the header only forward-declares it, so xcb types
// stay in this file.
struct window_icon_keeper::state {
  // Filled only after the connection and both atoms succeed, so a failed start leaves the caller's
  // options unread.
  keeper_options options;
  connection conn;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t net_wm_icon = XCB_ATOM_NONE;
  xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
  // Windows this client has subscribed to. The set makes watch idempotent, and DestroyNotify
  // removes entries again.
  std::set<xcb_window_t> watched;

  xcb_connection_t* c() const { return conn.get(); }

  // Follows a window's properties and its end; sets the icon if it is ours.
  void watch(xcb_window_t w) {
    // A window reported both by CreateNotify and by start's tree walk is subscribed and checked
    // only once.
    if (!watched.insert(w).second) return;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Event masks are kept per client, so this adds PropertyNotify and the window's own
    // DestroyNotify for us without touching what the browser selected.
    xcb_change_window_attributes(c(), w, XCB_CW_EVENT_MASK, &mask);
    // The window may already carry its class, pid and icon from before the subscription, so it is
    // checked right away.
    check(w);
  }

  // Needs both replies, WM_CLASS in 8-bit format, and a pid of exactly one 32-bit item (4 bytes);
  // anything else is not ours.
  bool is_ours(const xcb_get_property_reply_t* wm_class, const xcb_get_property_reply_t* pid) const {
    if (!wm_class || !pid || wm_class->format != 8 || pid->format != 32 || xcb_get_property_value_length(pid) != 4) return false;
    // WM_CLASS is "instance\0class\0".
    const std::string_view value(static_cast<const char*>(xcb_get_property_value(wm_class)),
                                 static_cast<std::size_t>(xcb_get_property_value_length(wm_class)));
    // The class follows the first NUL: "inst\0Cls\0" splits at 4, the substring from 5 is "Cls\0",
    // and dropping the trailing NUL leaves "Cls". A value with no NUL has no class part and is
    // rejected.
    const auto split = value.find('\0');
    if (split == std::string_view::npos) return false;
    auto name = value.substr(split + 1);
    if (name.ends_with('\0')) name.remove_suffix(1);
    std::uint32_t owner = 0;
    // Copied byte by byte into a uint32_t instead of read through a cast pointer, so the alignment
    // of the reply buffer does not matter.
    std::memcpy(&owner, xcb_get_property_value(pid), sizeof owner);
    return name == options.wm_class && owner == static_cast<std::uint32_t>(options.owner);
  }

  // Sends all three GetProperty requests before waiting on any, so the three cost one round trip.
  // The icon is read with one word more than the target value: for a 258-word icon it asks for
  // 259, so an equal value comes back as 258 words with bytes_after 0, and a longer one shows up
  // as bytes_after above 0 and gets rewritten.
  void check(xcb_window_t w) {
    const auto& icon = options.icon;
    const auto words = static_cast<std::uint32_t>(icon.size());
    // The length is in 32-bit units, so up to 1024 bytes of WM_CLASS are read; a longer value
    // arrives cut off.
    const auto class_cookie = xcb_get_property(c(), 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    const auto pid_cookie = xcb_get_property(c(), 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1);
    const auto icon_cookie = xcb_get_property(c(), 0, w, net_wm_icon, XCB_ATOM_CARDINAL, 0, words + 1);
    const owned<xcb_get_property_reply_t> wm_class(xcb_get_property_reply(c(), class_cookie, nullptr));
    const owned<xcb_get_property_reply_t> pid(xcb_get_property_reply(c(), pid_cookie, nullptr));
    const owned<xcb_get_property_reply_t> current(xcb_get_property_reply(c(), icon_cookie, nullptr));
    // All three replies are collected and freed before this test, also for windows that are not
    // ours, so none stays waiting in xcb.
    if (!is_ours(wm_class.get(), pid.get())) return;
    // Our own change reports back too: an equal value needs nothing.
    if (current && current->format == 32 && current->bytes_after == 0 &&
        static_cast<std::size_t>(xcb_get_property_value_length(current.get())) == icon.size() * 4 &&
        std::memcmp(xcb_get_property_value(current.get()), icon.data(), icon.size() * 4) == 0) {
      return;
    }
    // REPLACE overwrites whatever the browser set; words counts 32-bit items, not bytes. This
    // write raises a PropertyNotify of its own, which comes back to check and stops at the
    // equality test above.
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, w, net_wm_icon, XCB_ATOM_CARDINAL, 32, words, icon.data());
  }

  void handle(const xcb_generic_event_t* e) {
    // The top bit marks events another client sent with SendEvent; masking it handles them like
    // the server's own. Errors arrive with response type 0 and fall through to default.
    switch (e->response_type & 0x7f) {
      case XCB_CREATE_NOTIFY: {
        const auto* ev = reinterpret_cast<const xcb_create_notify_event_t*>(e);
        // Only direct children of the root count as top-level here; windows created deeper are
        // reached only by start's walk.
        if (ev->parent == root) watch(ev->window);
        break;
      }
      case XCB_DESTROY_NOTIFY:
        // Dropping the id keeps the set from growing and lets a later window that reuses the id
        // pass watch's insert again.
        watched.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window);
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* ev = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        // Any of the three can change the outcome: the browser putting back its own icon, or the
        // pid or class arriving after the first check.
        const bool relevant = ev->atom == net_wm_icon || ev->atom == net_wm_pid || ev->atom == XCB_ATOM_WM_CLASS;
        if (relevant && watched.contains(ev->window)) check(ev->window);
        break;
      }
      default:  // errors for windows that went meanwhile, and events we do not follow
        break;
    }
  }

  // A blocking QueryTree; a failed query, such as for a window already gone, yields an empty list.
  std::vector<xcb_window_t> children(xcb_window_t w) const {
    const owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), xcb_query_tree(c(), w), nullptr));
    if (!tree) return {};
    const auto* first = xcb_query_tree_children(tree.get());
    // Copies the ids out before the reply is freed at the end of the scope.
    return {first, first + xcb_query_tree_children_length(tree.get())};
  }
};

// Returns null on a connection error, on a screen number beyond the display's screens, or when
// either atom cannot be interned.
std::unique_ptr<window_icon_keeper> window_icon_keeper::start(event_loop& loop, keeper_options options) {
  auto s = std::make_unique<state>();
  int screen_number = 0;
  // An empty display passes null, so xcb reads $DISPLAY; screen_number receives the screen named
  // in the display string.
  s->conn.reset(xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), &screen_number));
  // xcb_connect hands back a connection object even on failure, so the error is tested here, and
  // the unique_ptr disconnects it on the early return.
  if (xcb_connection_has_error(s->c())) return nullptr;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(s->c()));
  // Steps the roots iterator to the requested screen; rem reaching 0 means the display has fewer
  // screens.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  s->root = screens.data->root;
  s->net_wm_icon = intern(s->c(), "_NET_WM_ICON");
  s->net_wm_pid = intern(s->c(), "_NET_WM_PID");
  if (s->net_wm_icon == XCB_ATOM_NONE || s->net_wm_pid == XCB_ATOM_NONE) return nullptr;
  s->options = std::move(options);

  // New top-level windows first, then the ones already there: a window made
  // in between is seen twice, and watched once. Under a window manager that
  // reparents, a window already shown sits one level down, in its frame.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // Replaces this client's mask on the root; SubstructureNotify there reports CreateNotify for the
  // root's new children.
  xcb_change_window_attributes(s->c(), s->root, XCB_CW_EVENT_MASK, &mask);
  for (const auto top : s->children(s->root)) {
    s->watch(top);
    for (const auto inner : s->children(top)) s->watch(inner);
  }
  // The attribute changes and any ChangeProperty from the walk have no reply to force them out, so
  // they are flushed here.
  xcb_flush(s->c());
  // The constructor is private, so make_unique cannot reach it; new inside this member function
  // can.
  auto keeper = std::unique_ptr<window_icon_keeper>(new window_icon_keeper(loop, std::move(s)));
  keeper->on_readable();  // events that came in with the replies above
  return keeper;
}

// The callback captures this, so the destructor must remove the watch before the object goes,
// which it does.
window_icon_keeper::window_icon_keeper(event_loop& loop, std::unique_ptr<state> s) : loop_(loop), state_(std::move(s)) {
  loop_.watch(xcb_get_file_descriptor(state_->c()), [this] { on_readable(); });
}

window_icon_keeper::~window_icon_keeper() {
  // An empty conn means on_readable already lost the display and removed the watch.
  if (state_->conn) loop_.unwatch(xcb_get_file_descriptor(state_->c()));
}

void window_icon_keeper::on_readable() {
  if (!state_->conn) return;
  // Replies read while handling one event may bring more: drain them all, as
  // the descriptor will not report what xcb has already read.
  while (const owned<xcb_generic_event_t> e{xcb_poll_for_event(state_->c())}) state_->handle(e.get());
  // xcb_poll_for_event returns null both for an empty queue and for a broken connection; this test
  // tells them apart.
  if (xcb_connection_has_error(state_->c())) {
    log("lost the connection to the X display; the window's icon is no longer kept");
    loop_.unwatch(xcb_get_file_descriptor(state_->c()));
    // Closes the connection; later calls to on_readable and the destructor see conn empty and do
    // nothing.
    state_->conn.reset();
    return;
  }
  // Sends any ChangeProperty or event-mask change that handling the events queued.
  xcb_flush(state_->c());
}

}  // namespace sorbel::webview::x11
