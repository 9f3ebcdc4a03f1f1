# Sources of orvix/resources (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  resources/resources.cpp
  resources/orvix.qrc)
