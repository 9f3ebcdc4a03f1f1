#include "orvix/resources/resources.h"

#include <QtGlobal>

// Resources of a static library are not registered by themselves; the macro must be used
// outside any namespace.
static void InitOrvixResources() { Q_INIT_RESOURCE(orvix); }

namespace orvix {

void InitResources() { InitOrvixResources(); }

}  // namespace orvix
