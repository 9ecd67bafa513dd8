#pragma once
// GStreamer set-up and the holders this layer keeps GStreamer objects in.

#include <gst/gst.h>

#include <initializer_list>
#include <string>

#include "platform/Scoped.h"

namespace media {

// Starts GStreamer once per process and registers this layer's own elements.
// Any thread; false with a reason when GStreamer cannot start.
bool EnsureGstreamer(std::string* error = nullptr);

using ElementPtr = Scoped<GstElement, gst_object_unref>;
using BusPtr = Scoped<GstBus, gst_object_unref>;
using PadPtr = Scoped<GstPad, gst_object_unref>;
using CapsPtr = Scoped<GstCaps, gst_caps_unref>;

// Frees elements that were made but never joined a bin.
void DiscardElements(std::initializer_list<GstElement*> elements);

}  // namespace media
