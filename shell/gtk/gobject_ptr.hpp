// Owning pointers for GLib, GObject, GTK and WebKit references: each releases its reference
// with the matching function when it goes out of scope.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <glib.h>

namespace zantra::shell::gtk {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* pointer) const {
    if (pointer != nullptr) Release(pointer);
  }
};

// A GObject reference that may be copied (each copy holds its own reference).
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  static GObjectRef adopt(T* owned) { return GObjectRef(owned); }  // takes over a reference
  static GObjectRef share(T* borrowed) {                            // adds a reference
    if (borrowed != nullptr) g_object_ref(borrowed);
    return GObjectRef(borrowed);
  }
  GObjectRef(const GObjectRef& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) g_object_ref(pointer_);
  }
  GObjectRef(GObjectRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~GObjectRef() {
    if (pointer_ != nullptr) g_object_unref(pointer_);
  }

  T* get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  explicit GObjectRef(T* pointer) : pointer_(pointer) {}
  T* pointer_ = nullptr;
};

using GCharPtr = std::unique_ptr<gchar, Releaser<g_free>>;
using GErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using GStrvPtr = std::unique_ptr<gchar*, Releaser<g_strfreev>>;
using GBytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;

}  // namespace zantra::shell::gtk
