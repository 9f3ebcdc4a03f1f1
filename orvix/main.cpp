// orvix: the desktop viewer. It takes no command line of its own.
#include "orvix/profile/language.h"
#include "orvix/profile/settings_file.h"
#include "orvix/resources/resources.h"
#include "orvix/shell/viewer_app.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orvix::InitResources();
  QApplication::setWindowIcon(QIcon(QString::fromLatin1(orvix::kAppIcon)));
  orvix::profile::SettingsFile settings;
  orvix::shell::ViewerApp viewer(settings, orvix::profile::SystemLanguageId());
  return viewer.Run();
}
