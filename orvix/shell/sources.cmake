# Sources of orvix/shell (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  shell/trace.cpp
  shell/capture_naming.cpp
  shell/status_bar.cpp
  shell/page_tab_ctrl.cpp
  shell/device_type_dialog.cpp
  shell/about_dialog.cpp
  shell/key_shortcuts.cpp
  shell/frame_dialog.cpp
  shell/viewer_app.cpp)
