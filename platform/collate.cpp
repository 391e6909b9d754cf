// Locale collation of 1252 texts through ICU.
//
// The Windows language code (the first three letters of sLanguage, without
// regard to case) names an ICU locale through a table; an unknown code uses
// the root collation, which already orders the accented letters next to
// their base letters. Collators are opened once per locale and kept for the
// life of the process; ICU collators may be shared by threads for
// comparing. Texts are widened to UTF-16 through the 1252 table of the code
// page module. Should ICU fail to open a collator, texts compare byte by
// byte, as they do without locale collation.
#include "platform/collate.h"

#include <unicode/ucol.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/text_encoding.h"
#include "platform/codepage.h"

namespace vx {
namespace {

struct LanguageLocale {
    const char *code;    // Windows three-letter code, lower case
    const char *locale;  // ICU locale
};

constexpr LanguageLocale kLanguages[] = {
    {"bgr", "bg"}, {"cat", "ca"}, {"chs", "zh_Hans"}, {"cht", "zh_Hant"}, {"csy", "cs"},
    {"dan", "da"}, {"dea", "de_AT"}, {"des", "de_CH"}, {"deu", "de"}, {"ell", "el"},
    {"ena", "en_AU"}, {"enc", "en_CA"}, {"eng", "en_GB"}, {"enu", "en_US"}, {"enz", "en_NZ"},
    {"esm", "es_MX"}, {"esn", "es"}, {"esp", "es"}, {"eti", "et"}, {"euq", "eu"},
    {"fin", "fi"}, {"fra", "fr"}, {"frb", "fr_BE"}, {"frc", "fr_CA"}, {"frs", "fr_CH"},
    {"hrv", "hr"}, {"hun", "hu"}, {"isl", "is"}, {"ita", "it"}, {"its", "it_CH"},
    {"jpn", "ja"}, {"kor", "ko"}, {"lth", "lt"}, {"lvi", "lv"}, {"nlb", "nl_BE"},
    {"nld", "nl"}, {"non", "nn"}, {"nor", "nb"}, {"plk", "pl"}, {"ptb", "pt_BR"},
    {"ptg", "pt"}, {"rom", "ro"}, {"rus", "ru"}, {"sky", "sk"}, {"slv", "sl"},
    {"sve", "sv"}, {"trk", "tr"}, {"ukr", "uk"},
};

constexpr const char *kRootLocale = "";

const char *LocaleOf(const char *sLanguage) {
    if (!sLanguage) return kRootLocale;
    char code[4] = {};
    for (int i = 0; i < 3 && sLanguage[i]; ++i)
        code[i] = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(sLanguage[i])));
    for (const LanguageLocale &language : kLanguages)
        if (std::strcmp(language.code, code) == 0) return language.locale;
    return kRootLocale;
}

std::mutex gCollatorsMutex;
// Opened collators by locale, kept for the life of the process (a null entry
// records a locale ICU could not open).
std::map<std::string, UCollator *> &Collators() {
    static auto *collators = new std::map<std::string, UCollator *>;
    return *collators;
}

UCollator *CollatorFor(const char *locale) {
    std::lock_guard<std::mutex> lock(gCollatorsMutex);
    auto &collators = Collators();
    auto found = collators.find(locale);
    if (found != collators.end()) return found->second;
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(locale, &status);
    if (U_FAILURE(status)) {
        if (collator) ucol_close(collator);
        collator = nullptr;
    }
    collators.emplace(locale, collator);
    return collator;
}

std::atomic<UCollator *> gCurrent{nullptr};
std::once_flag gDefault;

UCollator *Current() {
    std::call_once(gDefault, [] {
        UCollator *expected = nullptr;
        gCurrent.compare_exchange_strong(expected, CollatorFor(kRootLocale));
    });
    return gCurrent.load(std::memory_order_acquire);
}

// A 1252 text widened to UTF-16; short texts stay on the stack.
class Widened {
public:
    Widened(const char *text, size_t n) {
        char16_t *out = n <= kInline ? inline_ : (heap_.resize(n), heap_.data());
        for (size_t i = 0; i < n; ++i) out[i] = AnsiToUnicode(static_cast<unsigned char>(text[i]));
        data_ = reinterpret_cast<const UChar *>(out);
        size_ = static_cast<int32_t>(n);
    }
    const UChar *data() const { return data_; }
    int32_t size() const { return size_; }

private:
    static constexpr size_t kInline = 256;
    char16_t inline_[kInline];
    std::vector<char16_t> heap_;
    const UChar *data_;
    int32_t size_;
};

int CompareBytesThenLength(const char *a, size_t na, const char *b, size_t nb) {
    int c = CompareBytes(a, b, na < nb ? na : nb);
    if (c) return c;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

}  // namespace

void SetCollationLanguage(const char *sLanguage) {
    Current();  // the default first, so that it cannot replace this choice
    gCurrent.store(CollatorFor(LocaleOf(sLanguage)), std::memory_order_release);
}

int LocaleCompare(const char *a, const char *b) {
    if (!a) a = "";
    if (!b) b = "";
    return LocaleCompare(a, std::strlen(a), b, std::strlen(b));
}

int LocaleCompare(const char *a, size_t na, const char *b, size_t nb) {
    UCollator *collator = Current();
    // ICU counts in 32 bits; texts beyond that are not driver texts.
    constexpr size_t kLimit = 0x7FFFFFFF;
    if (!collator || na > kLimit || nb > kLimit) return CompareBytesThenLength(a, na, b, nb);
    UCollationResult order;
    if (Utf8Texts()) {
        // UTF-8 texts (common/text_encoding.h) are compared as they are.
        UErrorCode status = U_ZERO_ERROR;
        order = ucol_strcollUTF8(collator, a, static_cast<int32_t>(na), b, static_cast<int32_t>(nb), &status);
        if (U_FAILURE(status)) return CompareBytesThenLength(a, na, b, nb);
    } else {
        Widened wa(a, na), wb(b, nb);
        order = ucol_strcoll(collator, wa.data(), wa.size(), wb.data(), wb.size());
    }
    switch (order) {
    case UCOL_LESS: return -1;
    case UCOL_GREATER: return 1;
    default: return 0;
    }
}

}  // namespace vx
