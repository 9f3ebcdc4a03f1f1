# Sources of orvix/panel/card (paths relative to orvix/).
list(APPEND ORVIX_SOURCES
  panel/card/card_detection.cpp
  panel/card/card_detection.h
  panel/card/card_image_window.cpp
  panel/card/card_image_window.h
  panel/card/card_worker.cpp
  panel/card/card_worker.h
)
list(APPEND ORVIX_SOURCES
  panel/card/panel_card_detector.cpp
  panel/card/panel_card_detector.h
)
