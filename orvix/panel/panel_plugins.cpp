/*
 * Registers what the program plugs in: the shell's two settings-dialog runners and the
 * card-detector factory, in PanelPlugins' field order.
 */
#include "orvix/panel/panel_plugins.h"

#include "orvix/panel/card/panel_card_detector.h"
#include "orvix/panel/card_detector.h"
#include "orvix/shell/dialogs/settings_dialog_runners.h"

namespace orvix::panel {

PanelPlugins DefaultPanelPlugins() {
  return {shell::RunGeneralSettings, shell::RunSpecialSettings, MakePanelCardDetector};
}

}  // namespace orvix::panel
