# Sources of orvix/session (paths relative to orvix/): the only viewer code that includes the
# library's header.
list(APPEND ORVIX_SOURCES
  session/callback_relay.cpp
  session/callback_relay.h
  session/camera_session.cpp
  session/camera_session.h
  session/camera_status.cpp
  session/camera_status.h
  session/capture_record.h
)
