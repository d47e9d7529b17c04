// The answer line of licence_example.exe, in English and Polish.
#include "example/licence_answer_text.h"

#include "facts/install_language.h"
#include "licence/licence_record.h"

namespace machinedata {
namespace {

// Turns the result of a licence check into one line of text. The language picks one of two tables
// of fragments, and the same code joins them in the same order for both, so the fragments carry
// their own spaces and punctuation. A licence that holds and one that does not take separate
// paths, but both name the differing groups through GroupList.
struct AnswerTexts {
  const char* licensed_to;  // then the product
  const char* until;        // then the last day
  const char* no_expiry;
  const char* changed;  // then the groups that differ, while the licence holds
  const char* not_licensed;
  const char* reasons[8];  // by machinedata_licence_reason; [0] unused
  const char* groups_differ;
  const char* no_groups;
  const char* group_names[4];  // by bit: network adapter, processor, Windows, drive C:
};

// Filled by position: a text added to the struct must go in the same place in both tables.
const AnswerTexts kEnglish = {
    "Licensed to ",
    " until ",
    ", with no expiry date",
    " (changed: ",
    "Not licensed: ",
    {"", "this is not a licence", "the licence was issued under another vendor's key",
     "the licence was changed after it was signed", "the licence is for another product",
     "the licence has expired", "the licence is for another machine",
     "the computer's clock is set back"},
    ". Groups that differ: ",
    "none",
    {"network adapter", "processor", "Windows", "drive C:"},
};

const AnswerTexts kPolish = {
    "Licencja na ",
    " ważna do ",
    ", bezterminowa",
    " (zmiany: ",
    "Brak licencji: ",
    {"", "to nie jest licencja", "licencję wystawiono innym kluczem dostawcy",
     "licencję zmieniono po podpisaniu", "licencja jest na inny produkt", "licencja wygasła",
     "licencja jest na inny komputer", "zegar komputera jest cofnięty"},
    ". Różnice: ",
    "brak",
    {"karta sieciowa", "procesor", "Windows", "dysk C:"},
};

// Reads groups as a bit mask from the lowest bit up: 5 (binary 101) gives "network adapter,
// Windows" in English. Bits above the fourth are ignored.
std::string GroupList(const AnswerTexts& texts, unsigned groups) {
  std::string list;
  for (int group = 0; group < 4; ++group) {
    if ((groups >> group & 1) == 0) continue;
    if (!list.empty()) list += ", ";
    list += texts.group_names[group];
  }
  return list.empty() ? texts.no_groups : list;
}

}  // namespace

std::string LicenceAnswerText(const machinedata_licence_answer& answer, int32_t today,
                              int32_t interface_language) {
  const AnswerTexts& texts = interface_language == kLanguagePolish ? kPolish : kEnglish;
  if (answer.holds) {
    std::string text = texts.licensed_to;
    text += answer.product;
    if (answer.expires) {
      text += texts.until;
      // With today 100 and 30 days left, this formats day 130.
      text += FormatDate(today + static_cast<int32_t>(answer.days_left)).chars;
    } else {
      text += texts.no_expiry;
    }
    if (answer.differing_groups != 0) {
      text += texts.changed + GroupList(texts, answer.differing_groups) + ")";
    }
    return text;
  }
  // Keeps the index within the table's used entries: 0 or 9 becomes 1 and reads as "this is not a
  // licence".
  int reason = answer.reason >= 1 && answer.reason <= 7 ? answer.reason : 1;
  return std::string(texts.not_licensed) + texts.reasons[reason] + texts.groups_differ +
         GroupList(texts, answer.differing_groups) + ".";
}

}  // namespace machinedata
