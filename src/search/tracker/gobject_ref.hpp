#pragma once

#include <memory>

#include <glib-object.h>

namespace quillmoor::search::tracker {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

// One owned reference to a GObject, dropped with the pointer.
template <class T> using GRef = std::unique_ptr<T, GObjectUnref>;

// A GError owned until the end of the scope.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

} // namespace quillmoor::search::tracker
