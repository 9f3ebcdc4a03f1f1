// Diagnostic lines of the viewer: written to stderr when ORVIX_TRACE=1, dropped otherwise.
#pragma once

#include <QString>

namespace orvix {

bool TraceEnabled();
void Trace(const QString& line);

}  // namespace orvix
