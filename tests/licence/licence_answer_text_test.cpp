// licence_example.exe's answer line: every reason and group named, in English and Polish, and the
// last day counted from the day of the check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "example/licence_answer_text.h"
#include "facts/install_language.h"

namespace machinedata {
namespace {

machinedata_licence_answer Answer(int holds, int reason, unsigned groups, int expires,
                                  long days_left) {
  machinedata_licence_answer answer = {};
  answer.holds = holds;
  answer.reason = reason;
  answer.differing_groups = groups;
  answer.expires = expires;
  answer.days_left = days_left;
  std::strcpy(answer.product, "Acme Drawing Pro");
  return answer;
}

constexpr int32_t kDay2026_12_14 = 9844;  // days from 2000-01-01

TEST(LicenceAnswerText, SaysWhoseLicenceUntilWhenOrWhyNotInBothLanguages) {
  struct Case {
    machinedata_licence_answer answer;
    const char* english;
    const char* polish;
  };
  const Case cases[] = {
      {Answer(1, 0, 0, 1, 382), "Licensed to Acme Drawing Pro until 2027-12-31",
       "Licencja na Acme Drawing Pro ważna do 2027-12-31"},
      {Answer(1, 0, 0, 1, 0), "Licensed to Acme Drawing Pro until 2026-12-14",
       "Licencja na Acme Drawing Pro ważna do 2026-12-14"},
      {Answer(1, 0, 0, 0, 0), "Licensed to Acme Drawing Pro, with no expiry date",
       "Licencja na Acme Drawing Pro, bezterminowa"},
      {Answer(1, 0, 4, 0, 0),
       "Licensed to Acme Drawing Pro, with no expiry date (changed: Windows)",
       "Licencja na Acme Drawing Pro, bezterminowa (zmiany: Windows)"},
      {Answer(0, 6, 12, 1, 30),
       "Not licensed: the licence is for another machine. Groups that differ: Windows, drive C:.",
       "Brak licencji: licencja jest na inny komputer. Różnice: Windows, dysk C:."},
      {Answer(0, 6, 15, 0, 0),
       "Not licensed: the licence is for another machine. Groups that differ: network adapter, "
       "processor, Windows, drive C:.",
       "Brak licencji: licencja jest na inny komputer. Różnice: karta sieciowa, procesor, Windows, "
       "dysk C:."},
      {Answer(0, 1, 0, 0, 0), "Not licensed: this is not a licence. Groups that differ: none.",
       "Brak licencji: to nie jest licencja. Różnice: brak."},
      {Answer(0, 2, 0, 0, 0),
       "Not licensed: the licence was issued under another vendor's key. Groups that differ: none.",
       "Brak licencji: licencję wystawiono innym kluczem dostawcy. Różnice: brak."},
      {Answer(0, 3, 0, 0, 0),
       "Not licensed: the licence was changed after it was signed. Groups that differ: none.",
       "Brak licencji: licencję zmieniono po podpisaniu. Różnice: brak."},
      {Answer(0, 4, 2, 0, 0),
       "Not licensed: the licence is for another product. Groups that differ: processor.",
       "Brak licencji: licencja jest na inny produkt. Różnice: procesor."},
      {Answer(0, 5, 1, 1, -3),
       "Not licensed: the licence has expired. Groups that differ: network adapter.",
       "Brak licencji: licencja wygasła. Różnice: karta sieciowa."},
      {Answer(0, 7, 0, 1, 200),
       "Not licensed: the computer's clock is set back. Groups that differ: none.",
       "Brak licencji: zegar komputera jest cofnięty. Różnice: brak."},
      // A reason this program does not know reads as no licence at all.
      {Answer(0, 9, 0, 0, 0), "Not licensed: this is not a licence. Groups that differ: none.",
       "Brak licencji: to nie jest licencja. Różnice: brak."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(LicenceAnswerText(c.answer, kDay2026_12_14, kLanguageEnglish), c.english);
    EXPECT_EQ(LicenceAnswerText(c.answer, kDay2026_12_14, kLanguagePolish), c.polish);
  }
}

}  // namespace
}  // namespace machinedata
