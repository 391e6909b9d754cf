// Locale collation of Windows-1252 texts: the driver's lstrcmp.
//
// Used when WIN.INI's [Intl] sLanguage does not begin with "en". The
// language is a Windows three-letter code ("esp" Spanish, "deu" German,
// "fra" French, ...) mapped to an ICU locale; an unknown code falls back to
// the root collation. The collator is built once per language and kept.
#pragma once

#include <cstddef>

namespace vx {

// Sets the language whose collator LocaleCompare uses.
void SetCollationLanguage(const char *sLanguage);
// Compares two zero-terminated texts (1252, or UTF-8 under UTF-8 texts:
// common/text_encoding.h) by the locale: -1, 0 or 1. A null
// text is the empty text.
int LocaleCompare(const char *a, const char *b);
// The same over counted texts.
int LocaleCompare(const char *a, size_t na, const char *b, size_t nb);

}  // namespace vx
