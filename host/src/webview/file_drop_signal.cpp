/*
 * Turns the JSON text that the drop script posts into a drop_signal, and holds that script. The
 * script catches file drags before page handlers run. It keeps each drop's File objects in a map
 * under a rising id and posts the phase, the pointer position and, for a drop, that id. The host
 * then takes the files through __sorbelDropped, which hands each id's list over only once.
 */
#include "webview/file_drop_signal.hpp"

#include <nlohmann/json.hpp>

namespace sorbel::webview {

std::optional<drop_signal> parse_drop_signal(std::string_view payload) {
  const auto message = nlohmann::json::parse(payload, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto phase = message.find("phase");
  const auto x = message.find("x"), y = message.find("y");
  if (phase == message.end() || !phase->is_string() || x == message.end() || !x->is_number() || y == message.end() ||
      !y->is_number()) {
    return std::nullopt;
  }
  drop_signal signal{.x = x->get<double>(), .y = y->get<double>()};
  const auto& name = phase->get_ref<const std::string&>();
  if (name == "enter") {
    signal.what = file_drop::phase::enter;
  } else if (name == "over") {
    signal.what = file_drop::phase::over;
  } else if (name == "leave") {
    signal.what = file_drop::phase::leave;
  } else if (name == "drop") {
    const auto id = message.find("id");
    // A drop must carry a positive unsigned id; the script's counter starts at 1, so 0 is refused.
    if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) return std::nullopt;
    signal.id = id->get<std::uint64_t>();
  } else {
    return std::nullopt;
  }
  return signal;
}

// dragenter and dragleave fire for each element the pointer crosses, so the script's depth counter
// posts enter only on the first and leave only when it falls back to zero. over is posted only
// when the position changes, and a drop resets both counters.
std::string_view file_drop_script() {
  // A drag that carries files stops at the window: its default (opening the
  // file in place of the interface) is prevented and no page handler runs.
  // Only the top document takes part; a frame's drop opens nothing either.
  static constexpr std::string_view script = R"js((() => {
  const carriesFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types).includes("Files");
  const post = window.top === window ? window.__sorbelDrop : undefined;
  const held = new Map();
  let next = 1, depth = 0, last = "";
  if (typeof post === "function" && !("__sorbelDropped" in window)) {
    Object.defineProperty(window, "__sorbelDropped", {
      value: (id) => {
        const files = held.get(id) ?? [];
        held.delete(id);
        return files;
      },
    });
  }
  const signal = (phase, e, id) => {
    if (typeof post !== "function") return;
    try {
      post(JSON.stringify({ phase, x: e.clientX, y: e.clientY, id }));
    } catch {}
  };
  const on = (type, handle) =>
    window.addEventListener(
      type,
      (e) => {
        if (!carriesFiles(e)) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        handle(e);
      },
      true,
    );
  on("dragenter", (e) => {
    if (depth++ === 0) signal("enter", e);
  });
  on("dragover", (e) => {
    e.dataTransfer.dropEffect = "copy";
    const at = e.clientX + "," + e.clientY;
    if (at !== last) signal("over", e);
    last = at;
  });
  on("dragleave", (e) => {
    if (depth > 0 && --depth === 0) signal("leave", e);
  });
  on("drop", (e) => {
    depth = 0;
    last = "";
    const id = next++;
    held.set(id, Array.from(e.dataTransfer.files));
    signal("drop", e, id);
  });
})();
)js";
  // The text is a static constant, so the view stays valid for the whole run.
  return script;
}

}  // namespace sorbel::webview
