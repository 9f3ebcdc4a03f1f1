# Sources of orvix/shell (paths relative to orvix/).
list(APPEND ORVIX_SOURCES)
