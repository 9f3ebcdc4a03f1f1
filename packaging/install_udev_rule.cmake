# Installs the udev rule where udev reads it. Runs at install time, when the prefix is known:
# udev reads rules only from /usr/lib/udev/rules.d and /etc/udev/rules.d, so a /usr install (the
# Debian package) puts the rule there; any other prefix keeps it in share/kelm/udev and says how
# to enable it, unless KELM_UDEV_RULES_DIR named a folder at configure time.
if(KELM_UDEV_RULES_DIR)
  set(_kelm_udev_dir "${KELM_UDEV_RULES_DIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(_kelm_udev_dir "/usr/lib/udev/rules.d")
else()
  set(_kelm_udev_dir "${CMAKE_INSTALL_PREFIX}/share/kelm/udev")
endif()
file(INSTALL "${KELM_UDEV_RULE}" DESTINATION "${_kelm_udev_dir}")
if(NOT _kelm_udev_dir MATCHES "^/(usr/lib|etc)/udev/rules.d/?$")
  message(STATUS "udev reads rules only from /usr/lib/udev/rules.d and /etc/udev/rules.d. For "
                 "camera access without root: sudo install -m 644 ${_kelm_udev_dir}/60-kelm.rules "
                 "/etc/udev/rules.d/ && sudo udevadm control --reload")
endif()
