// licence_example.exe's words after Activate and Give back: each outcome in English and Polish,
// the licence's own answer after an activation, and on an unreachable site the /activate page to
// use by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "example/activation_answer_text.h"
#include "facts/install_language.h"

namespace machinedata {
namespace {

// Everything not set here is zero, and the cases rely on that: a test adds only the fields its
// outcome needs. strcpy checks no length, so code must fit reason_code with its NUL.
machinedata_activation_answer Answer(int32_t outcome, int32_t reason, const char* code) {
  machinedata_activation_answer answer = {};
  answer.outcome = outcome;
  answer.reason = reason;
  std::strcpy(answer.reason_code, code);
  std::strcpy(answer.licence.product, "Acme Drawing Pro");
  return answer;
}

TEST(ActivationAnswerText, SaysEachOutcomeInBothLanguages) {
  struct Case {
    machinedata_activation_answer answer;
    const char* english;
    const char* polish;
  };
  machinedata_activation_answer activated = Answer(0, 0, "");
  // With only holds set, the licence's other fields stay zero, which reads as a licence with no
  // expiry date.
  activated.licence.holds = 1;
  machinedata_activation_answer refused = Answer(9, 0, "");
  // The activation's own reason stays 0 here. The explanation comes from the licence inside the
  // answer, whose full text follows the colon, and its zero fields give "Groups that differ:
  // none".
  refused.licence.reason = MACHINEDATA_LICENCE_OTHER_KEY;
  machinedata_activation_answer full = Answer(2, 8, "seats_used");
  // Both counts are 3, so the words "3 of 3" would not show the two being swapped.
  full.seats_used = full.seats_total = 3;
  machinedata_activation_answer throttled = Answer(5, 6, "key_throttled");
  throttled.wait_seconds = 42;
  machinedata_activation_answer error = Answer(8, 0, "");
  error.http_status = 500;
  // The two refused keys differ in how the reason is shown: key_mistyped is put into words, while
  // new_reason appears as it stands, so a reason without words of its own still reaches the user.
  // The Polish texts are compared byte for byte, so the encoding of this source matters.
  const Case cases[] = {
      {activated, "Activated. Licensed to Acme Drawing Pro, with no expiry date",
       "Aktywowano. Licencja na Acme Drawing Pro, bezterminowa"},
      {refused,
       "The licence the site sent does not hold here: Not licensed: the licence was issued under "
       "another vendor's key. Groups that differ: none.",
       "Licencja przysłana przez stronę nie jest ważna tutaj: Brak licencji: licencję wystawiono "
       "innym kluczem dostawcy. Różnice: brak."},
      {full, "Every seat of this key is in use: 3 of 3.",
       "Wszystkie miejsca tego klucza są zajęte: 3 z 3."},
      {Answer(3, 1, "key_mistyped"), "The activation key was refused: it is mistyped.",
       "Klucz aktywacyjny odrzucono: jest błędnie wpisany."},
      {Answer(3, 11, "new_reason"), "The activation key was refused: new_reason.",
       "Klucz aktywacyjny odrzucono: new_reason."},
      {throttled, "Too many wrong keys: try again in 42 seconds.",
       "Zbyt wiele błędnych kluczy: spróbuj ponownie za 42 s."},
      {error, "The vendor's site answered with an error (HTTP 500).",
       "Strona dostawcy odpowiedziała błędem (HTTP 500)."},
      {Answer(10, 0, ""), "The seat is given back.", "Miejsce zostało zwolnione."},
      {Answer(11, 0, "plain_http"), "The activation could not be asked for: plain_http.",
       "Nie można było poprosić o aktywację: plain_http."},
  };
  // Both languages are checked from the same answer, and a failed EXPECT does not stop the loop,
  // so one run reports all the texts that differ.
  for (const Case& c : cases) {
    EXPECT_EQ(ActivationAnswerText(c.answer, "https://shop.example.com/", 9844, kLanguageEnglish),
              c.english);
    EXPECT_EQ(ActivationAnswerText(c.answer, "https://shop.example.com/", 9844, kLanguagePolish),
              c.polish);
  }
}

TEST(ActivationAnswerText, OffersTheSitesActivatePageWhenTheSiteCannotBeReached) {
  const machinedata_activation_answer unreachable = Answer(7, 0, "");
  // The site address ends in two slashes, and the page must still come out as "/licences/activate"
  // with a single one. The path before it is kept.
  const std::string english = ActivationAnswerText(
      unreachable, "https://shop.example.com/licences//", 9844, kLanguageEnglish);
  // Only the part with the link and the instructions is looked for, so the words around it may
  // change; on failure the whole text is printed.
  EXPECT_NE(english.find("open https://shop.example.com/licences/activate, paste this "
                         "computer's data (Copy above) and your key"),
            std::string::npos)
      << english;
  // Here the address has no slash at its end, so one has to be put in before "activate".
  EXPECT_NE(ActivationAnswerText(unreachable, "https://shop.example.com", 9844, kLanguagePolish)
                .find("otwórz https://shop.example.com/activate, wklej dane tego komputera"),
            std::string::npos);
}

}  // namespace
}  // namespace machinedata
