# Sources of orvix/panel/card (paths relative to orvix/).
list(APPEND ORVIX_SOURCES)
