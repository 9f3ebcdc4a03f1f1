# Sources of orvix/panel (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  panel/device_types.cpp
  panel/noise_scan.cpp
  panel/panel_plugins.cpp
  panel/slider_row.cpp
  panel/control_panel_ui.cpp
  panel/control_panel.cpp
  panel/panel_actions.cpp)
