# Sources of orvix/shell/tools (paths relative to orvix/).
list(APPEND ORVIX_SOURCES)
