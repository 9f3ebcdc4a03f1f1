# Sources of orvix/panel (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  panel/control_panel.cpp)
