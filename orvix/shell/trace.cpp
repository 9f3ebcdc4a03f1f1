/*
 * Writes diagnostic lines to stderr with an "orvix: " prefix, only when tracing is on.
 */
#include "orvix/shell/trace.h"

#include <cstdio>

namespace orvix {

bool TraceEnabled() {
  // The variable is read once, on the first call, so later changes to it have no effect.
  static const bool enabled = qEnvironmentVariable("ORVIX_TRACE") == QLatin1String("1");
  return enabled;
}

void Trace(const QString& line) {
  if (!TraceEnabled()) return;
  const QByteArray text = line.toLocal8Bit();
  std::fprintf(stderr, "orvix: %s%s", text.constData(), text.endsWith('\n') ? "" : "\n");
}

}  // namespace orvix
