// The language of the program's words. Chinese is the source text and what a
// Chinese desktop sees; every other desktop gets the English catalogue. The
// core and the command line look their words up through gettext, the window
// its own through Qt and the core's through the same gettext catalogue.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zelvo {

// True when the first language the environment names — LANGUAGE (its first
// entry), else LC_ALL, LC_MESSAGES, LANG — is Chinese (zh, zh_*).
bool chineseDesktop();

// Sets the process's locale from the environment and opens the catalogue of
// `domain` (the command line's "zelvo", the window's "zelvo-uploader"). Call
// at start, before any word is looked up, and again after anything that
// sets the locale anew (QGuiApplication does); without it the words are
// looked up in "zelvo" on first use.
void startMessages(const char* domain);

// The text of `chinese` in the program's language. A printf format stays
// one: the compiler checks the arguments against the Chinese.
__attribute__((format_arg(1))) const char* translated(const char* chinese);

// The same for a sentence about `n` things: Chinese has one form, English
// two ("1 film", "2 films"). `chinese` and `chinesePlural` are the same
// Chinese, written twice for the catalogue's tools.
__attribute__((format_arg(1))) const char* translatedPlural(const char* chinese, const char* chinesePlural,
                                                            unsigned long n);

// `format` with %1, %2, … replaced by the arguments in order: one
// translatable sentence instead of pieces glued together.
std::string fill(std::string_view format, std::initializer_list<std::string_view> arguments);

} // namespace zelvo

// The markers xgettext looks for: `_` translates where it stands, `N_` marks
// a constant that is translated where it is used, `P_` a sentence about a
// number of things.
#define _(chinese) ::zelvo::translated(chinese)
#define N_(chinese) chinese
#define P_(chinese, chinesePlural, n) ::zelvo::translatedPlural(chinese, chinesePlural, n)
