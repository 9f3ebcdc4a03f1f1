/*
 * Builds the about box: the application icon at 32 by 32 pixels beside the version label, with a
 * single OK button below it that closes the dialog by accepting it.
 */
#include "orvix/shell/about_dialog.h"

#include "orvix/resources/resources.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>

namespace orvix::shell {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(QStringLiteral("关于 TORVEN"));
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  // The icon path comes from the resources header as a Latin-1 C string.
  icon->setPixmap(QIcon(QString::fromLatin1(kAppIcon)).pixmap(32, 32));
  layout->addWidget(icon, 0, 0, Qt::AlignTop);
  layout->addWidget(new QLabel(QStringLiteral("TORVEN 1.0 版"), this), 0, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons, 1, 0, 1, 2);
}

}  // namespace orvix::shell
