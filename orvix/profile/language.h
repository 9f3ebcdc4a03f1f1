// The system language as a 16-bit language identifier, derived from a locale name. Only
// 0x0804 (Chinese, PRC) selects the Chinese default texts; every other value the English ones.
#pragma once

#include <QString>
#include <cstdint>

namespace orvix::profile {

inline constexpr std::uint16_t kLangChineseSimplified = 0x0804;
inline constexpr std::uint16_t kLangEnglishUS = 0x0409;

// "zh_CN.UTF-8" -> 0x0804, "zh_TW" -> 0x0404, "en_US" -> 0x0409; a known language with an
// unknown country gets that language's primary identifier; "C", "POSIX" and unknown
// languages give 0x0409.
std::uint16_t LanguageIdFromLocale(const QString& localeName);

// From LC_ALL, LC_MESSAGES, LANG in that order, as the C library chooses the message locale.
std::uint16_t SystemLanguageId();

inline bool UsesChineseDefaults(std::uint16_t languageId) {
  return languageId == kLangChineseSimplified;
}

}  // namespace orvix::profile
