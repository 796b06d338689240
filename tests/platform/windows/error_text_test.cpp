// The system's error sentences in the user's language, as UTF-8. Run with a
// German user locale (tests/platform/windows/CMakeLists.txt): its sentences
// hold characters outside ASCII, which the ANSI code page would give as
// bytes that are not UTF-8.
#include "platform/error_text.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <cstring>
#include <string>

#include "platform/utf8.h"

namespace {

bool wellFormedUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = platform::utf8::characterLength(text.data() + i, text.size() - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

TEST(ErrorTextInTheUsersLanguage, IsTheSystemsSentenceAsUtf8WithTheNumber) {
    if (PRIMARYLANGID(::GetUserDefaultUILanguage()) != LANG_GERMAN)
        GTEST_SKIP() << "needs a German user interface language (LC_ALL=de_DE.UTF-8 under Wine)";
    const struct {
        int error;
        const char* word;  // a word of the German sentence, in UTF-8
    } cases[] = {
        {WSAECONNRESET,
         "zur\xc3\xbc"
         "ckgesetzt"},                                 // zurückgesetzt
        {ERROR_INVALID_PARAMETER, "Ung\xc3\xbcltig"},  // Ungültig
    };
    for (const auto& c : cases) {
        const std::string text = platform::errorText(c.error);
        SCOPED_TRACE(text);
        EXPECT_TRUE(wellFormedUtf8(text));
        EXPECT_NE(text.find(c.word), std::string::npos);
        const std::string number = " (error " + std::to_string(c.error) + ")";
        ASSERT_GT(text.size(), number.size());
        EXPECT_EQ(text.substr(text.size() - number.size()), number) << "no line break left";
    }
}

}  // namespace
