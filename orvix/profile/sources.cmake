# Sources of orvix/profile (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  profile/settings_file.cpp
  profile/language.cpp
  profile/interface_strings.cpp
  profile/panel_settings.cpp
  profile/frame_settings.cpp
  profile/device_names.cpp)
