#pragma once
// One holder for the C libraries' objects (GLib, GStreamer, cairo, libpulse, ...): it
// frees what it holds with the library's own function when it goes out of scope.
//   Scoped<GstCaps, gst_caps_unref> caps(gst_caps_from_string("audio/x-raw"));

#include <memory>

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* object) const {
        Free(object);  // a holder never frees null
    }
};

template <class T, auto Free>
using Scoped = std::unique_ptr<T, FreeWith<Free>>;
