# Sources of orvix/shell/tools (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  shell/tools/capture_area_navigator.cpp
  shell/tools/capture_area_navigator.h
  shell/tools/navigator_pane.cpp
  shell/tools/navigator_pane.h
)
list(APPEND ORVIX_SOURCES
  shell/tools/line_profile_dialog.cpp
  shell/tools/line_profile_dialog.h
  shell/tools/profile_plot.cpp
  shell/tools/profile_plot.h
)
list(APPEND ORVIX_SOURCES
  shell/tools/histogram_counts.cpp
  shell/tools/histogram_counts.h
  shell/tools/histogram_plot.cpp
  shell/tools/histogram_plot.h
  shell/tools/histogram_window.cpp
  shell/tools/histogram_window.h
)
