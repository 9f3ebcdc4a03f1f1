# Sources of orvix/profile (paths relative to orvix/).
list(APPEND ORVIX_SOURCES)
