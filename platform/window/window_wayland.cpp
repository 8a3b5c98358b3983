#include "platform/window/window_wayland.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace platform::window::wayland {

namespace {

// The activation manager (xdg_activation_v1, version 1) as its protocol
// describes it. Only `activate` and `destroy` are ever sent; the token
// objects `get_activation_token` would make are never asked for, so the
// interface names none.
const wl_interface* const kNoTypes[] = {nullptr, nullptr};
const wl_interface* const kActivateTypes[] = {nullptr, &wl_surface_interface};
const wl_message kRequests[] = {
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
    {"get_activation_token", "n", const_cast<const wl_interface**>(kNoTypes)},
    {"activate", "so", const_cast<const wl_interface**>(kActivateTypes)},
};
const wl_interface kManager = {"xdg_activation_v1", 1, 3, kRequests, 0, nullptr};
constexpr std::uint32_t kDestroy = 0, kActivate = 2;

void noteGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, kManager.name) == 0) *static_cast<std::uint32_t*>(data) = name;
}
void noteRemoval(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener = {noteGlobal, noteRemoval};

}  // namespace

std::unique_ptr<Activation> Activation::of(SDL_Window* window, std::string token) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
  wl_display* display = info.info.wl.display;
  wl_surface* surface = info.info.wl.surface;
  if (!display || !surface) return nullptr;
  // The globals through a queue of the program's own, so that no event of
  // SDL's is taken from it.
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (!queue || !wrapped) {
    if (wrapped) wl_proxy_wrapper_destroy(wrapped);
    if (queue) wl_event_queue_destroy(queue);
    return nullptr;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  std::uint32_t name = 0;
  wl_registry_add_listener(registry, &kListener, &name);
  wl_proxy* manager = nullptr;
  if (wl_display_roundtrip_queue(display, queue) >= 0 && name != 0)
    manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapped);
  if (!manager) {
    wl_event_queue_destroy(queue);
    return nullptr;
  }
  return std::unique_ptr<Activation>(new Activation(display, surface, queue, manager, std::move(token)));
}

Activation::Activation(wl_display* display, wl_surface* surface, wl_event_queue* queue, wl_proxy* manager,
                       std::string token)
    : display_(display), surface_(surface), queue_(queue), manager_(manager), token_(std::move(token)) {}

Activation::~Activation() {
  if (manager_) wl_proxy_marshal_flags(manager_, kDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  wl_display_flush(display_);
  wl_event_queue_destroy(queue_);
}

void Activation::send() {
  if (!manager_) return;
  // After the frame's commit on the same connection: the compositor sees
  // the surface with its frame first.
  wl_proxy_marshal_flags(manager_, kActivate, nullptr, 1, 0, token_.c_str(), surface_);
  wl_proxy_marshal_flags(manager_, kDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  manager_ = nullptr;
  wl_display_flush(display_);
}

}  // namespace platform::window::wayland
