# Sources of orvix/shell/dialogs (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  shell/dialogs/general_settings_dialog.cpp
  shell/dialogs/general_settings_dialog.h
  shell/dialogs/settings_dialog_host.h
  shell/dialogs/settings_dialog_runners.cpp
  shell/dialogs/settings_dialog_runners.h
  shell/dialogs/special_settings_dialog.cpp
  shell/dialogs/special_settings_dialog.h
)
