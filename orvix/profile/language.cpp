#include "orvix/profile/language.h"

#include <array>

namespace orvix::profile {
namespace {

struct LocaleId {
  const char* name;  // "ll" or "ll_CC"
  std::uint16_t id;
};

// Windows language identifiers of the locales a user of this camera is likely to run; the
// bare language entries are the primary sublanguage of each.
constexpr std::array kLocales{
    LocaleId{"zh_CN", 0x0804}, LocaleId{"zh_TW", 0x0404}, LocaleId{"zh_HK", 0x0C04},
    LocaleId{"zh_SG", 0x1004}, LocaleId{"zh_MO", 0x1404}, LocaleId{"zh", 0x0804},
    LocaleId{"en_US", 0x0409}, LocaleId{"en_GB", 0x0809}, LocaleId{"en_AU", 0x0C09},
    LocaleId{"en_CA", 0x1009}, LocaleId{"en", 0x0409},    LocaleId{"de", 0x0407},
    LocaleId{"fr", 0x040C},    LocaleId{"es", 0x0C0A},    LocaleId{"it", 0x0410},
    LocaleId{"ja", 0x0411},    LocaleId{"ko", 0x0412},    LocaleId{"nl", 0x0413},
    LocaleId{"pt_BR", 0x0416}, LocaleId{"pt", 0x0816},    LocaleId{"ru", 0x0419},
    LocaleId{"pl", 0x0415},    LocaleId{"sv", 0x041D},    LocaleId{"tr", 0x041F},
};

}  // namespace

std::uint16_t LanguageIdFromLocale(const QString& localeName) {
  // "ll_CC.codeset@modifier": only language and country matter.
  QString name = localeName.section(u'.', 0, 0).section(u'@', 0, 0);
  name.replace(u'-', u'_');
  const QString language = name.section(u'_', 0, 0).toLower();
  const QString full = language + (name.contains(u'_') ? u'_' + name.section(u'_', 1, 1).toUpper()
                                                        : QString());
  for (const auto& entry : kLocales)
    if (full == QLatin1String(entry.name)) return entry.id;
  for (const auto& entry : kLocales)
    if (language == QLatin1String(entry.name)) return entry.id;
  return kLangEnglishUS;
}

std::uint16_t SystemLanguageId() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty()) return LanguageIdFromLocale(value);
  }
  return kLangEnglishUS;
}

}  // namespace orvix::profile
