// The activation's answer texts of licence_example.exe, in English and Polish.
#include "example/activation_answer_text.h"

#include "example/licence_answer_text.h"
#include "facts/install_language.h"

namespace machinedata {
namespace {

struct ActivationTexts {
  const char* outcomes[12];  // by machinedata_activation_outcome
  const char* of;            // "N of M"
  const char* seconds;
  const char* key_reasons[11];  // by machinedata_activation_reason, for KEY_REFUSED
};

const ActivationTexts kEnglish = {
    {"Activated. ", "Activated again on this computer's own seat. ",
     "Every seat of this key is in use: ", "The activation key was refused: ",
     "Every seat is in use and no move is left this year.", "Too many wrong keys: try again in ",
     "The vendor's site does not activate at the moment.",
     "The vendor's site cannot be reached. Activate by hand: on any computer open ",
     "The vendor's site answered with an error (HTTP ",
     "The licence the site sent does not hold here: ", "The seat is given back.",
     "The activation could not be asked for: "},
    " of ",
    " seconds.",
    {"", "it is mistyped", "no such key", "it has been replaced by a new one",
     "the entitlement is suspended", "the entitlement has expired", "", "", "", "",
     "this computer holds no seat of it"},
};

const ActivationTexts kPolish = {
    {"Aktywowano. ", "Aktywowano ponownie na miejscu tego komputera. ",
     "Wszystkie miejsca tego klucza są zajęte: ", "Klucz aktywacyjny odrzucono: ",
     "Wszystkie miejsca są zajęte, a w tym roku nie zostało już przeniesień.",
     "Zbyt wiele błędnych kluczy: spróbuj ponownie za ",
     "Strona dostawcy nie aktywuje w tej chwili.",
     "Nie można połączyć się ze stroną dostawcy. Aktywuj ręcznie: na dowolnym komputerze otwórz ",
     "Strona dostawcy odpowiedziała błędem (HTTP ",
     "Licencja przysłana przez stronę nie jest ważna tutaj: ", "Miejsce zostało zwolnione.",
     "Nie można było poprosić o aktywację: "},
    " z ",
    " s.",
    {"", "jest błędnie wpisany", "nie ma takiego klucza", "zastąpiono go nowym",
     "uprawnienie jest zawieszone", "uprawnienie wygasło", "", "", "", "",
     "ten komputer nie zajmuje żadnego jego miejsca"},
};

const char* kHandSteps[2] = {
    ", paste this computer's data (Copy above) and your key, and paste the licence you get into "
    "the box below, then click Check.",
    ", wklej dane tego komputera (Kopiuj powyżej) i swój klucz, a otrzymaną licencję wklej w pole "
    "poniżej i kliknij Sprawdź.",
};

// The site's /activate page: the URL without the slashes at its end.
std::string ActivatePage(std::string_view site_url) {
  while (!site_url.empty() && site_url.back() == '/') site_url.remove_suffix(1);
  return std::string(site_url) + "/activate";
}

}  // namespace

std::string ActivationAnswerText(const machinedata_activation_answer& answer,
                                 std::string_view site_url, int32_t today,
                                 int32_t interface_language) {
  const bool polish = interface_language == kLanguagePolish;
  const ActivationTexts& texts = polish ? kPolish : kEnglish;
  const int32_t outcome = answer.outcome >= 0 && answer.outcome <= 11
                              ? answer.outcome
                              : MACHINEDATA_ACTIVATION_SITE_ERROR;
  std::string text = texts.outcomes[outcome];
  switch (outcome) {
    case MACHINEDATA_ACTIVATION_ACTIVATED:
    case MACHINEDATA_ACTIVATION_SAME_SEAT:
    case MACHINEDATA_ACTIVATION_LICENCE_REFUSED:
      return text + LicenceAnswerText(answer.licence, today, interface_language);
    case MACHINEDATA_ACTIVATION_SEATS_FULL:
      return text + std::to_string(answer.seats_used) + texts.of +
             std::to_string(answer.seats_total) + ".";
    case MACHINEDATA_ACTIVATION_KEY_REFUSED: {
      const int32_t reason = answer.reason >= 0 && answer.reason <= 10 ? answer.reason : 0;
      const std::string words = texts.key_reasons[reason];
      return text + (words.empty() ? std::string(answer.reason_code) : words) + ".";
    }
    case MACHINEDATA_ACTIVATION_THROTTLED:
      return text + std::to_string(answer.wait_seconds) + texts.seconds;
    case MACHINEDATA_ACTIVATION_SITE_UNREACHABLE:
      return text + ActivatePage(site_url) + kHandSteps[polish ? 1 : 0];
    case MACHINEDATA_ACTIVATION_SITE_ERROR:
      return text + std::to_string(answer.http_status) + ").";
    case MACHINEDATA_ACTIVATION_BAD_ARGUMENTS:
      return text + answer.reason_code + ".";
    default:
      return text;
  }
}

}  // namespace machinedata
