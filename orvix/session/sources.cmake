# Sources of orvix/session (paths relative to orvix/).
list(APPEND ORVIX_SOURCES)
