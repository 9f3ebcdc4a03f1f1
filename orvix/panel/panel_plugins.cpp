#include "orvix/panel/panel_plugins.h"

#include "orvix/panel/card_detector.h"

namespace orvix::panel {

PanelPlugins DefaultPanelPlugins() { return {}; }

}  // namespace orvix::panel
