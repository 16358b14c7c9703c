#pragma once
// The AT-SPI interfaces the bridge answers, as D-Bus introspection data: GDBus checks every
// call's method and arguments against it before the bridge sees the call.

#include <gio/gio.h>

namespace pelk_ui::atspi {

// Parsed once and kept for the process; never null.
GDBusNodeInfo* interface_info();
// The cache interface, exported on its own path.
GDBusInterfaceInfo* cache_interface_info();

}  // namespace pelk_ui::atspi
