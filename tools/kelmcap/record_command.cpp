// kelmcap record and demo: an AVI of the live view (and, for the demo, two stills first).
#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "recording.h"
#include "session.h"

namespace kelmcap {

// Checks the arguments and the output path before opening the camera, so a usage error never
// touches the device.
int run_record(const Settings& s, const CommandOptions& o) {
  if (o.output.empty()) return error_exit(kExitUsage, "record needs --output FILE.avi");
  // Exactly one of --seconds and --frames must be positive: both or neither is a usage error.
  if ((o.seconds > 0) == (o.frames > 0))
    return error_exit(kExitUsage, "record needs either --seconds S or --frames N");
  if (const std::string missing = missing_folder(o.output); !missing.empty())
    return error_exit(kExitFailed, missing);
  std::error_code ec;
  // The error_code overload keeps exists from throwing; a path that cannot be checked counts as
  // absent.
  if (!o.overwrite && std::filesystem::exists(o.output, ec))
    return error_exit(kExitUsage, o.output + " exists: give another name, or --overwrite to replace it");
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  return record_clip(*session, {o.output, o.seconds, o.frames, o.quiet});
}

int run_demo(const Settings& s, const CommandOptions& o) {
  // With no --output the files go to kelm-capture in the current folder; create_directories also
  // succeeds when the folder already exists.
  const std::filesystem::path dir = o.output.empty() ? std::string("kelm-capture") : o.output;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return error_exit(kExitFailed, "cannot create " + dir.string() + ": " + ec.message());
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  std::printf("camera %d (%s), %s\n", session->index(), session->serial().c_str(), describe(s).c_str());

  // The demo's own three files, replaced on each run.
  const std::string bmp = (dir / "still.bmp").string(), jpg = (dir / "still.jpg").string(),
                    avi = (dir / "clip.avi").string();
  if (int r = KelmGetRgbFrameToBmp(session->handle(), &session->info(), nullptr, bmp.c_str()); r != KELM_OK)
    return fail("capturing " + bmp, r);
  std::printf("still picture: %s\n", bmp.c_str());
  if (int r = KelmGetRgbFrameToJpeg(session->handle(), &session->info(), nullptr, jpg.c_str(), 90); r != KELM_OK)
    return fail("capturing " + jpg, r);
  std::printf("JPEG: %s\n", jpg.c_str());
  // Flushed so the two lines appear before the recording's own output.
  std::fflush(stdout);
  // The live view starts only after both stills, and the clip is a fixed three seconds written to
  // clip.avi.
  if (int r = session->start_view(); r != KELM_OK) return fail("starting the live view", r);
  return record_clip(*session, {avi, 3.0, 0, o.quiet});
}

}  // namespace kelmcap
